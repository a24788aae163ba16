/*
 * Queues main-thread work in two ways. The GLib-backed queues box each job on the heap and hand it
 * to an idle or timeout source on the default context, which runs it once and frees it through its
 * destroy notify. ManualMainQueue keeps jobs and timers under its own mutex, for tests to run with
 * pump and advance. GlibMainQueue takes its main thread from the thread that constructs it, while
 * process_main_queue compares the kernel thread id with the process id.
 */
#include "platform/main_queue.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>

#include <glib.h>

namespace zorvik::platform {
namespace {

using Job = std::function<void()>;

gboolean run_once(gpointer data) {
  auto* fn = static_cast<Job*>(data);
  try {
    (*fn)();
  } catch (...) {
    // Nothing may unwind into GLib; the job's owner reports its own failure.
  }
  // Removing the source after one run triggers drop_job, so each job runs at most once.
  return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) { delete static_cast<Job*>(data); }

// Always queued (never run inline), even when posted from the main thread. A
// source that never runs (the loop is gone) still drops its job, so whatever
// the job owns is released.
void post_to_default_context(Job job) {
  auto owned = std::make_unique<Job>(std::move(job));
  // Ownership passes to GLib at release: from here on only drop_job deletes the box.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, owned.release(), drop_job);
}

void post_to_default_context_after(std::chrono::milliseconds delay, Job job) {
  auto owned = std::make_unique<Job>(std::move(job));
  // Negative delays become 0, and counts beyond guint's range are capped at its maximum.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, std::numeric_limits<guint>::max());
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), run_once, owned.release(), drop_job);
}

class ProcessMainQueue final : public MainQueue {
 public:
  void post(Job job) override { post_to_default_context(std::move(job)); }
  void post_after(std::chrono::milliseconds delay, Job job) override {
    post_to_default_context_after(delay, std::move(job));
  }
  // The initial thread's id is the process id.
  bool is_main_thread() const noexcept override { return ::syscall(SYS_gettid) == ::getpid(); }
};

}  // namespace

GlibMainQueue::GlibMainQueue() : main_thread_(std::this_thread::get_id()) {}

void GlibMainQueue::post(std::function<void()> job) { post_to_default_context(std::move(job)); }

void GlibMainQueue::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
  post_to_default_context_after(delay, std::move(job));
}

bool GlibMainQueue::is_main_thread() const noexcept { return std::this_thread::get_id() == main_thread_; }

MainQueue& process_main_queue() {
  static ProcessMainQueue queue;
  return queue;
}

ManualMainQueue::ManualMainQueue() : main_thread_(std::this_thread::get_id()) {}

void ManualMainQueue::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

void ManualMainQueue::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  const auto ms = static_cast<std::uint64_t>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
  // Saturates rather than wraps: with now_ near the uint64 maximum, any delay makes the timer due
  // at that maximum.
  const std::uint64_t due = ms > std::numeric_limits<std::uint64_t>::max() - now_
                                ? std::numeric_limits<std::uint64_t>::max()
                                : now_ + ms;
  // order_ records the posting order, so timers with equal due times run first-posted first.
  timers_.push_back({due, order_++, std::move(job)});
}

bool ManualMainQueue::is_main_thread() const noexcept { return std::this_thread::get_id() == main_thread_; }

std::size_t ManualMainQueue::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs off the lock so the job may post again; jobs it posts are also run by this same pump
    // call.
    job();
    ++ran;
  }
}

void ManualMainQueue::advance(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  now_ = ms > std::numeric_limits<std::uint64_t>::max() - now_ ? std::numeric_limits<std::uint64_t>::max()
                                                               : now_ + ms;
  // Sorts by due time, then order, so the jobs due at or before now_ form a prefix: timers due 10,
  // 30 and 20 with now_ at 20 queue 10, then 20, and keep 30.
  std::stable_sort(timers_.begin(), timers_.end(),
                   [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
  auto due = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.due > now_; });
  for (auto it = timers_.begin(); it != due; ++it) jobs_.push_back(std::move(it->job));
  timers_.erase(timers_.begin(), due);
}

std::size_t ManualMainQueue::timers() {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace zorvik::platform
