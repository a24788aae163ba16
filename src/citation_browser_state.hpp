#pragma once
// The citation opener's registry, the one state the shell manages. Start-up
// makes it empty, with its start instant; the teardown closes it for good.
// The openings it will hold arrive with the citation opener itself.

#include <cstdint>
#include <mutex>

#include "platform/clock.hpp"

namespace zorvik {

class CitationBrowserState {
 public:
  CitationBrowserState() : started_at_ms_(platform::continuous_ms()) {}

  std::uint64_t started_at_ms() const noexcept { return started_at_ms_; }

  // Final and safe to repeat.
  void close() noexcept {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  bool closed() const noexcept {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  const std::uint64_t started_at_ms_;
  mutable std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace zorvik
