#include "platform/serial_queue.hpp"

#include <condition_variable>
#include <thread>

namespace zorvik::platform {

struct ThreadSerialQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::thread thread;  // joinable from the moment the thread exists
  bool stopping = false;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;  // stopping, nothing left to run
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job reports its own failure; nothing escapes the queue's thread.
      }
      // The job's captures go here, off the lock: they may own this queue.
      job = nullptr;
      lock.lock();
    }
  }
};

ThreadSerialQueue::ThreadSerialQueue(std::string label, ThreadMaker& threads)
    : label_(std::move(label)), threads_(threads), state_(std::make_shared<State>()) {}

ThreadSerialQueue::~ThreadSerialQueue() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    thread = std::move(state_->thread);
  }
  state_->wake.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    // The thread holds the state itself and ends once its queue is empty.
    thread.detach();
  } else {
    thread.join();
  }
}

bool ThreadSerialQueue::post(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) return false;
  state_->jobs.push_back(std::move(job));
  if (state_->thread.joinable()) {
    state_->wake.notify_one();
    return true;
  }
  state_->thread = threads_.make([state = state_] { state->run(); });
  if (state_->thread.joinable()) return true;
  // No thread to run it: the job is taken back (the queue held no other, as
  // no thread was ever made) and the caller told. The next post tries again.
  auto refused = std::move(state_->jobs.back());
  state_->jobs.pop_back();
  lock.unlock();
  refused = nullptr;  // its captures go off the lock: they may own this queue
  return false;
}

bool ManualSerialQueue::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  return true;
}

bool ManualSerialQueue::run_one() {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  job();
  return true;
}

std::size_t ManualSerialQueue::pump() {
  std::size_t ran = 0;
  while (run_one()) ++ran;
  return ran;
}

std::size_t ManualSerialQueue::pending() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace zorvik::platform
