#include "platform/serial_queue.hpp"

#include <thread>

#include "platform/job_queue.hpp"

namespace zorvik::platform {

struct ThreadSerialQueue::State {
  JobQueue queue;
  std::thread thread;  // guarded by queue.mutex; joinable from the moment the thread exists
};

ThreadSerialQueue::ThreadSerialQueue(std::string label, ThreadMaker& threads)
    : label_(std::move(label)), threads_(threads), state_(std::make_shared<State>()) {}

ThreadSerialQueue::~ThreadSerialQueue() {
  std::thread thread;
  {
    std::lock_guard lock(state_->queue.mutex);
    state_->queue.stopping = true;
    thread = std::move(state_->thread);
  }
  state_->queue.wake.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    // The thread holds the state itself and ends once its queue is empty.
    thread.detach();
  } else {
    thread.join();
  }
}

bool ThreadSerialQueue::post(std::function<void()> job) {
  std::unique_lock lock(state_->queue.mutex);
  if (state_->queue.stopping) return false;
  state_->queue.jobs.push_back(std::move(job));
  if (state_->thread.joinable()) {
    state_->queue.wake.notify_one();
    return true;
  }
  // The thread holds the state too, so that it outlives the queue when the
  // queue is destroyed from one of its own jobs.
  state_->thread = threads_.make([state = state_] { state->queue.serve(); });
  if (state_->thread.joinable()) return true;
  // No thread to run it: the job is taken back (the queue held no other, as
  // no thread was ever made) and the caller told. The next post tries again.
  state_->queue.drop_newest(lock);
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
