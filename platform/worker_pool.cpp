#include "platform/worker_pool.hpp"

namespace zorvik::platform {

WorkerPool::WorkerPool(std::size_t max_threads, ThreadMaker& threads)
    : max_threads_(max_threads == 0 ? 1 : max_threads), maker_(threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(queue_.mutex);
    queue_.stopping = true;
  }
  queue_.wake.notify_all();
  for (auto& t : threads_) t.join();
}

bool WorkerPool::post(std::function<void()> job) {
  std::unique_lock lock(queue_.mutex);
  if (queue_.stopping) return false;
  // Threads are kept for the pool's life once made; a new one is made only
  // when no thread is idle, so the count follows the peak of concurrent work.
  const bool grow = queue_.idle < queue_.jobs.size() + 1 && threads_.size() < max_threads_;
  if (grow) threads_.reserve(threads_.size() + 1);  // so that keeping the thread cannot fail
  queue_.jobs.push_back(std::move(job));
  if (grow) {
    std::thread thread = maker_.make([this] { queue_.serve(); });
    if (thread.joinable()) {
      threads_.push_back(std::move(thread));
      return true;
    }
    if (threads_.empty()) {
      // No thread will ever run it: the job is taken back and the caller
      // told, rather than left queued for a thread made later, when what it
      // refers to may be gone.
      queue_.drop_newest(lock);
      return false;
    }
    // Queued as at the cap: a busy thread takes it once free.
  }
  queue_.wake.notify_one();
  return true;
}

bool WorkerPool::idle() {
  std::lock_guard lock(queue_.mutex);
  return queue_.jobs.empty() && queue_.idle == threads_.size();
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
