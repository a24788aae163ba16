#pragma once
// The main queue: work that must run on the thread that owns the window, the
// web view and the dossier-files state, now or after a delay. The product
// posts through the GLib main context; unit tests use ManualMainQueue and
// pump it (and move its time on) themselves.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik::platform {

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Queues `job` to run once on the main thread, later.
  virtual void post(std::function<void()> job) = 0;
  // Queues `job` to run once on the main thread when `delay` has passed (a
  // one-shot timer; it is never cancelled, so the job checks whether it is
  // still wanted).
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
  virtual bool is_main_thread() const noexcept = 0;
};

// The GLib default main context; the thread that creates it is the main thread.
class GlibMainQueue final : public MainQueue {
 public:
  GlibMainQueue();
  void post(std::function<void()> job) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> job) override;
  bool is_main_thread() const noexcept override;

 private:
  std::thread::id main_thread_;
};

// The GLib default main context for the bridges that are reached through C
// entry points, with no App at hand. Its main thread is the process's initial
// thread, the one that runs the event loop, whichever thread asks first.
MainQueue& process_main_queue();

// A queue a test drives by hand: `pump` runs what was posted, on the caller;
// delayed jobs wait for `advance` to move the queue's own time past them.
class ManualMainQueue final : public MainQueue {
 public:
  ManualMainQueue();
  void post(std::function<void()> job) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> job) override;
  bool is_main_thread() const noexcept override;
  // Runs every job queued so far (and those they queue); returns how many ran.
  std::size_t pump();
  // Moves the queue's time on by `ms` and queues, in the order they fall due,
  // the delayed jobs whose time has come. They run at the next pump.
  void advance(std::uint64_t ms);
  // Delayed jobs not yet due.
  std::size_t timers();

 private:
  struct Timer {
    std::uint64_t due;
    std::uint64_t order;
    std::function<void()> job;
  };
  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::vector<Timer> timers_;
  std::uint64_t now_ = 0;
  std::uint64_t order_ = 0;
};

}  // namespace zorvik::platform
