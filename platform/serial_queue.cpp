/*
 * Jobs wait in a mutex-guarded deque until a test runs them with run_one or pump.
 */
#include "platform/serial_queue.hpp"

namespace zorvik::platform {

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
  // Runs outside the lock, so the job may post again without deadlock.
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
