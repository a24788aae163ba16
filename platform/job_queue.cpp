#include "platform/job_queue.hpp"

namespace zorvik::platform {

void JobQueue::serve() {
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

void JobQueue::drop_newest(std::unique_lock<std::mutex>& lock) {
  auto dropped = std::move(jobs.back());
  jobs.pop_back();
  lock.unlock();
}  // `dropped` goes here, off the lock

}  // namespace zorvik::platform
