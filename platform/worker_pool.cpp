#include "platform/worker_pool.hpp"

namespace zorvik::platform {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

bool WorkerPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  jobs_.push_back(std::move(job));
  // Threads are kept for the pool's life once made; a new one is made only
  // when no thread is idle, so the count follows the peak of concurrent work.
  if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { run_worker(); });
  } else {
    wake_.notify_one();
  }
  return true;
}

bool WorkerPool::idle() {
  std::lock_guard lock(mutex_);
  return jobs_.empty() && idle_ == threads_.size();
}

void WorkerPool::run_worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, nothing left to run
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job reports its own failure (a packaged task stores it); nothing escapes a worker.
    }
    // The job's captures go here, off the lock: one may post to this pool
    // when it is destroyed (a child process's holder queues its reaping).
    job = nullptr;
    lock.lock();
  }
}

WorkerPool& async_workers() {
  static WorkerPool pool(64);
  return pool;
}

WorkerPool& blocking_pool() {
  static WorkerPool pool(256);
  return pool;
}

}  // namespace zorvik::platform
