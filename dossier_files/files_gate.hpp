#pragma once
// Gate: whether one files operation may still go on, readable from the
// engine's io queue. The main thread closes it when the operation fails
// (a cancel, the timer, dispose); the io queue checks it before and after
// its work, so a cancel or a timeout that comes while that work runs wins
// over the work's result.
//
//   auto gate = std::make_shared<Gate>(clock.mono, mono + timeout_ms);
//   io.post([gate] { if (!gate->check()) return fail(); ... });
//   gate->close();   // main thread

#include <cstdint>
#include <functional>
#include <mutex>

namespace zorvik::dossier_files {

class Gate {
 public:
  // `mono` is read at each check, on whichever thread checks.
  Gate(std::function<std::uint64_t()> mono, std::uint64_t deadline)
      : mono_(std::move(mono)), deadline_(deadline) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void close() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
  }

  // Passes while not closed and the monotonic clock is before the deadline.
  bool check() {
    std::lock_guard lock(lock_);
    return !cancelled_ && mono_ && mono_() < deadline_;
  }

 private:
  std::mutex lock_;
  const std::function<std::uint64_t()> mono_;
  const std::uint64_t deadline_;
  bool cancelled_ = false;
};

}  // namespace zorvik::dossier_files
