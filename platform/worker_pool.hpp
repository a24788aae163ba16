#pragma once
// Thread pools for command bodies and blocking native calls. A pool makes a
// new thread whenever a job arrives and none is idle (up to its cap), because
// a blocking call may hold its thread for minutes (a sign-in wait, four HTTP
// exchanges) and must never starve the others. Threads, once made, are kept
// for the pool's life, so their count follows the peak of concurrent work.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/job_queue.hpp"
#include "platform/thread_maker.hpp"

namespace zorvik::platform {

class WorkerPool {
 public:
  // `threads` must outlive the pool. Its destruction stops taking work, runs
  // what is queued and joins every thread.
  explicit WorkerPool(std::size_t max_threads, ThreadMaker& threads = system_threads())
      : queue_(max_threads, threads) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; false once the pool is shutting down, or when it has no
  // thread and none can be made (the job is then dropped, unrun). When a
  // thread cannot be made beside busy ones, the job waits for one of them.
  bool post(std::function<void()> job) { return queue_.post(std::move(job)); }

  // True when nothing is queued and no job is running.
  bool idle() { return queue_.idle(); }

  // Runs `fn` on the pool; the future holds its value or its exception.
  template <typename F>
  auto submit(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    if (!post([task] { (*task)(); })) {
      // Dropping the task breaks the promise: the waiter sees a failed job.
      task.reset();
    }
    return future;
  }

 private:
  JobQueue queue_;
};

// The two pools of the process: the async run time's workers (command bodies)
// and the blocking pool (HTTP exchanges, keychain, sign-in waits, saves).
WorkerPool& async_workers();
WorkerPool& blocking_pool();

namespace detail {
template <typename T>
inline constexpr bool kFailsAsEmpty = std::is_same_v<T, bool>;
template <typename T>
inline constexpr bool kFailsAsEmpty<std::optional<T>> = true;
}  // namespace detail

// Runs `fn` on the blocking pool and waits for its answer, as a command body
// does with each blocking native call. `fn` answers false or nothing when
// its call failed; a job that could not run or did not complete normally
// (it threw) answers the same, so the body has one failure to handle.
//
//   const std::optional<Json> value = platform::await_blocking([&] { return exchange(record); });
template <typename F>
  requires detail::kFailsAsEmpty<std::invoke_result_t<F>>
std::invoke_result_t<F> await_blocking(F fn) noexcept {
  try {
    return blocking_pool().submit(std::move(fn)).get();
  } catch (...) {
    return {};
  }
}

}  // namespace zorvik::platform
