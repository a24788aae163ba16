#include "platform/main_queue.hpp"

#include <condition_variable>
#include <memory>

#include <glib.h>

namespace zorvik::platform {

void MainQueue::run_sync(const std::function<void()>& job) {
  if (is_main_thread()) {
    job();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  post([&] {
    job();
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

GlibMainQueue::GlibMainQueue() : main_thread_(std::this_thread::get_id()) {}

void GlibMainQueue::post(std::function<void()> job) {
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  // Always queued (never run inline), even when posted from the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(data);
        try {
          (*fn)();
        } catch (...) {
          // Nothing may unwind into GLib; the job's owner reports its own failure.
        }
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GlibMainQueue::is_main_thread() const noexcept { return std::this_thread::get_id() == main_thread_; }

ManualMainQueue::ManualMainQueue() : main_thread_(std::this_thread::get_id()) {}

void ManualMainQueue::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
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
    job();
    ++ran;
  }
}

}  // namespace zorvik::platform
