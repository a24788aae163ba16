#include "platform/job_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zorvik::platform {

// Every field is guarded by `mutex`.
struct JobQueue::State {
  State(std::size_t max, ThreadMaker& maker) : max_threads(max == 0 ? 1 : max), maker(maker) {}

  // The loop of one serving thread: takes the oldest job and runs it off the
  // lock, until the queue is stopping with nothing left. A job's captures are
  // destroyed off the lock too, as they may post to this queue or hold its
  // last owner.
  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      --idle;
      if (jobs.empty()) return;  // stopping, nothing left to run
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Dropped: the job reports its own failure.
      }
      job = nullptr;  // its captures go off the lock
      lock.lock();
    }
  }

  // Takes back the job just pushed, which no thread will run, and destroys it
  // after releasing `lock`, for the reason given above.
  void drop_newest(std::unique_lock<std::mutex>& lock) {
    auto dropped = std::move(jobs.back());
    jobs.pop_back();
    lock.unlock();
  }  // `dropped` goes here, off the lock

  const std::size_t max_threads;
  ThreadMaker& maker;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::vector<std::thread> threads;
  std::size_t idle = 0;   // serving threads waiting for a job
  bool stopping = false;  // no more posts; the threads end once `jobs` is empty
};

JobQueue::JobQueue(std::size_t max_threads, ThreadMaker& threads)
    : state_(std::make_shared<State>(max_threads, threads)) {}

JobQueue::~JobQueue() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    threads = std::move(state_->threads);
  }
  state_->wake.notify_all();
  for (auto& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      // This thread holds the state itself and ends once the queue is empty.
      thread.detach();
    } else {
      thread.join();
    }
  }
}

bool JobQueue::post(std::function<void()> job) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.stopping) return false;
  const bool grow = state.idle < state.jobs.size() + 1 && state.threads.size() < state.max_threads;
  if (grow) state.threads.reserve(state.threads.size() + 1);  // so that keeping the thread cannot fail
  state.jobs.push_back(std::move(job));
  if (grow) {
    // The thread holds the state too, so that it outlives the queue when the
    // queue is destroyed from one of its own jobs.
    std::thread thread = state.maker.make([held = state_] { held->serve(); });
    if (thread.joinable()) {
      state.threads.push_back(std::move(thread));
      return true;
    }
    if (state.threads.empty()) {
      // No thread will ever run it: the job is taken back (no other is
      // queued, as no thread was ever made) and the caller told, rather than
      // left queued for a thread made later, when what it refers to may be
      // gone. The next post tries again.
      state.drop_newest(lock);
      return false;
    }
    // Queued as at the cap: a busy thread takes it once free.
  }
  state.wake.notify_one();
  return true;
}

bool JobQueue::idle() {
  std::lock_guard lock(state_->mutex);
  return state_->jobs.empty() && state_->idle == state_->threads.size();
}

}  // namespace zorvik::platform
