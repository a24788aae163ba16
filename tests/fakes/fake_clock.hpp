#pragma once
// A wall clock and a monotonic clock that a test sets and moves by hand, for
// the registries that read "now" through platform::ClockSource. Both readings
// are atomic: a registry may read them on its workers while the test moves
// them.
//
//   testing::FakeClock clock(1700000000000, 5000000);
//   clock.advance(1000);        // both clocks move on together
//   clock.wall_ms += 60000;     // the user sets the system clock forward
//   clock.mono_ms -= 1;         // a monotonic reading that goes back

#include <atomic>
#include <cstdint>

#include "platform/clock.hpp"

namespace zorvik::testing {

class FakeClock final : public platform::ClockSource {
 public:
  // A wall clock in November 2023, well clear of both ends of the range.
  static constexpr std::uint64_t kWall = 1700000000000ULL;
  static constexpr std::uint64_t kMono = 1000000;

  FakeClock() noexcept : FakeClock(kWall, kMono) {}
  FakeClock(std::uint64_t wall, std::uint64_t mono) noexcept : wall_ms(wall), mono_ms(mono) {}

  std::uint64_t wall() noexcept override { return wall_ms; }
  std::uint64_t mono() noexcept override { return mono_ms; }
  void advance(std::uint64_t ms) noexcept {
    wall_ms += ms;
    mono_ms += ms;
  }

  std::atomic<std::uint64_t> wall_ms;
  std::atomic<std::uint64_t> mono_ms;
};

}  // namespace zorvik::testing
