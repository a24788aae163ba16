#pragma once
// The main queue: work that must run on the thread that owns the window, the
// web view and the dossier-files state. The product posts through the GLib
// main context; unit tests use ManualMainQueue and pump it themselves.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zorvik::platform {

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Queues `job` to run once on the main thread, later.
  virtual void post(std::function<void()> job) = 0;
  virtual bool is_main_thread() const noexcept = 0;
  // Runs `job` on the main thread and waits for it; inline when already there.
  void run_sync(const std::function<void()>& job);
};

// The GLib default main context; the thread that creates it is the main thread.
class GlibMainQueue final : public MainQueue {
 public:
  GlibMainQueue();
  void post(std::function<void()> job) override;
  bool is_main_thread() const noexcept override;

 private:
  std::thread::id main_thread_;
};

// A queue a test drives by hand: `pump` runs what was posted, on the caller.
class ManualMainQueue final : public MainQueue {
 public:
  ManualMainQueue();
  void post(std::function<void()> job) override;
  bool is_main_thread() const noexcept override;
  // Runs every job queued so far (and those they queue); returns how many ran.
  std::size_t pump();

 private:
  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace zorvik::platform
