#include "platform/serial_queue.hpp"

#include <condition_variable>
#include <thread>

namespace zorvik::platform {

struct ThreadSerialQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::thread thread;
  bool started = false;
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

ThreadSerialQueue::ThreadSerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {}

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

void ThreadSerialQueue::post(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  state_->jobs.push_back(std::move(job));
  if (!state_->started) {
    state_->started = true;
    state_->thread = std::thread([state = state_] { state->run(); });
  } else {
    state_->wake.notify_one();
  }
}

void ManualSerialQueue::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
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
