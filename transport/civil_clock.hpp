#pragma once
// CivilClock: the forward-only civil clock that the native HTTP,
// sign-in, text-export and citation registries and each files engine keep,
// each with its own margin M and its own sweep rule for retired entries.
//
// It starts at the wall clock, runs with the monotonic clock, is pulled
// forward to the wall clock whenever that is ahead, and never goes back,
// whatever the user does to the system clock. A monotonic reading that goes
// back, one within M of the top of the 64-bit range, or a civil sum that would
// overflow is a fault: the owner must close itself for good.
//
// The owner keeps its own `closed` flag (other things close it too: the
// teardown, a page-context event) and runs its own close on a fault, since
// closing does more than set a flag (it cancels entries, wakes waiters):
//
//   const auto now = clock_.step(closed_, wall, mono, [&](std::uint64_t m) { sweep(m); });
//   if (now.fault()) close();
//   if (!now) return refuse;
//   use(now.civil);
//
// Not thread-safe: the owner calls it under its own lock.

#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>

namespace zorvik::transport {

class CivilClock {
 public:
  enum class Outcome : std::uint8_t {
    ok,      // the step succeeded; `civil` holds the civil time
    closed,  // the owner was already closed; nothing changed
    fault,   // a clock fault: the owner must close itself for good
  };

  struct Step {
    Outcome outcome = Outcome::closed;
    std::uint64_t civil = 0;
    explicit operator bool() const noexcept { return outcome == Outcome::ok; }
    bool fault() const noexcept { return outcome == Outcome::fault; }
  };

  static constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

  // `margin_ms` must be at least 1: readings at or above 2^64 - margin fault.
  explicit constexpr CivilClock(std::uint64_t margin_ms) noexcept : margin_(margin_ms == 0 ? 1 : margin_ms) {}

  // One clock step with the wall reading `wall` (ms since 1970, 0 when
  // unknown) and the monotonic reading `mono`. `sweep(mono)` removes the
  // owner's retired entries; it runs on every step that gets past the
  // monotonic checks, also when the civil sum then overflows.
  template <class Sweep>
    requires std::is_invocable_v<Sweep&, std::uint64_t>
  Step step(bool closed, std::uint64_t wall, std::uint64_t mono, Sweep&& sweep) {
    // 1. A closed owner fails.
    if (closed) return {Outcome::closed, 0};
    // 2. Backwards, or too near the top of the range.
    if (!accepts(mono)) return {Outcome::fault, 0};
    // 3. and 4.
    last_ = mono;
    std::invoke(sweep, mono);
    // 5. The first successful step anchors on the wall clock.
    if (!anchored_) {
      anchored_ = true;
      anchor_civil_ = wall;
      anchor_mono_ = mono;
    }
    // 6. and 7. mono >= last >= anchor_mono, so the difference is exact.
    const std::uint64_t elapsed = mono - anchor_mono_;
    if (elapsed > kMax - anchor_civil_) return {Outcome::fault, 0};
    std::uint64_t civil = anchor_civil_ + elapsed;
    // 8. A wall clock ahead pulls the civil clock forward; one behind is ignored.
    if (wall > civil) {
      anchor_civil_ = wall;
      anchor_mono_ = mono;
      civil = wall;
    }
    return {Outcome::ok, civil};
  }

  // The monotonic part alone, as a registry's finish takes it: no closed test,
  // no sweep, no civil time. A fault leaves `last` where it was.
  Outcome advance(std::uint64_t mono) noexcept {
    if (!accepts(mono)) return Outcome::fault;
    last_ = mono;
    return Outcome::ok;
  }

  // Not below the last reading and below 2^64 - margin.
  bool accepts(std::uint64_t mono) const noexcept { return mono >= last_ && mono < mono_limit(); }

  // 2^64 - margin: the first monotonic reading that faults.
  constexpr std::uint64_t mono_limit() const noexcept { return kMax - margin_ + 1; }
  constexpr std::uint64_t margin() const noexcept { return margin_; }
  bool anchored() const noexcept { return anchored_; }
  std::uint64_t last() const noexcept { return last_; }
  std::uint64_t anchor_civil() const noexcept { return anchor_civil_; }
  std::uint64_t anchor_mono() const noexcept { return anchor_mono_; }

 private:
  std::uint64_t margin_;
  bool anchored_ = false;
  std::uint64_t last_ = 0;
  std::uint64_t anchor_civil_ = 0;
  std::uint64_t anchor_mono_ = 0;
};

}  // namespace zorvik::transport
