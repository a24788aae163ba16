#pragma once
// Clock readings in milliseconds. Registries take readings as arguments, so
// tests drive them with any values; these functions are the real sources.

#include <cstdint>

namespace zorvik::platform {

// CLOCK_BOOTTIME: monotonic and keeps counting while the machine sleeps.
std::uint64_t continuous_ms() noexcept;

// CLOCK_MONOTONIC: the system uptime, paused while the machine sleeps.
std::uint64_t uptime_ms() noexcept;

// Wall clock, milliseconds since 1970; 0 when the clock reads at or before 1970.
std::uint64_t wall_ms() noexcept;

// A pair of sources a component reads when it needs "now"; tests replace it.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual std::uint64_t wall() noexcept = 0;
  virtual std::uint64_t mono() noexcept = 0;
};

// Wall clock and CLOCK_BOOTTIME.
ClockSource& system_clock() noexcept;

}  // namespace zorvik::platform
