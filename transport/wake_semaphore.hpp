#pragma once
// The `wake` of a registry entry: a counting semaphore created at 0, signalled
// under the registry lock (completion, cancellation, close) and waited on
// without it. The interface is std::counting_semaphore's; it is made of a
// mutex and a condition variable because libstdc++'s futex-based semaphore
// can lose a wake-up under contention (GCC bug 98033), and a lost wake-up
// here would hold an abandoned request in flight for good. It can become
// std::counting_semaphore<> once the toolchain carries a fix.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace zorvik::transport {

class WakeSemaphore {
 public:
  WakeSemaphore() = default;
  WakeSemaphore(const WakeSemaphore&) = delete;
  WakeSemaphore& operator=(const WakeSemaphore&) = delete;

  // Signal once; never blocks for long (the semaphore's own mutex only).
  void release() {
    {
      std::lock_guard lock(mutex_);
      if (count_ < std::numeric_limits<std::uint64_t>::max()) ++count_;
    }
    condition_.notify_one();
  }

  // Wait without limit for one signal.
  void acquire() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] { return count_ > 0; });
    --count_;
  }

  // Wait at most `timeout` for one signal; true when one was taken.
  template <class Rep, class Period>
  bool try_acquire_for(const std::chrono::duration<Rep, Period>& timeout) {
    std::unique_lock lock(mutex_);
    if (!condition_.wait_for(lock, timeout, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
  }

  bool try_acquire() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    --count_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::uint64_t count_ = 0;
};

}  // namespace zorvik::transport
