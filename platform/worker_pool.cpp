#include "platform/worker_pool.hpp"

namespace zorvik::platform {

WorkerPool::WorkerPool(std::size_t max_threads, ThreadMaker& threads)
    : max_threads_(max_threads == 0 ? 1 : max_threads), maker_(threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

bool WorkerPool::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  // Threads are kept for the pool's life once made; a new one is made only
  // when no thread is idle, so the count follows the peak of concurrent work.
  const bool grow = idle_ < jobs_.size() + 1 && threads_.size() < max_threads_;
  if (grow) threads_.reserve(threads_.size() + 1);  // so that keeping the thread cannot fail
  jobs_.push_back(std::move(job));
  if (grow) {
    std::thread thread = maker_.make([this] { run_worker(); });
    if (thread.joinable()) {
      threads_.push_back(std::move(thread));
      return true;
    }
    if (threads_.empty()) {
      // No thread will ever run it: the job is taken back and the caller
      // told, rather than left queued for a thread made later, when what it
      // refers to may be gone. Its captures go off the lock.
      auto refused = std::move(jobs_.back());
      jobs_.pop_back();
      lock.unlock();
      refused = nullptr;
      return false;
    }
    // Queued as at the cap: a busy thread takes it once free.
  }
  wake_.notify_one();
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
