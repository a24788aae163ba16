/*
 * Reads kernel clocks with clock_gettime as whole milliseconds and answers 0 when the call fails
 * or the reading is negative (for the wall clock, also at exactly 1970). system_clock returns one
 * function-local SystemClock that pairs the wall clock with CLOCK_BOOTTIME.
 */
#include "platform/clock.hpp"

#include <time.h>

namespace zorvik::platform {
namespace {

std::uint64_t read_ms(clockid_t id) noexcept {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0 || ts.tv_sec < 0) return 0;
  // Nanoseconds are truncated, not rounded: 2 s and 999999999 ns give 2999.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

class SystemClock final : public ClockSource {
 public:
  std::uint64_t wall() noexcept override { return wall_ms(); }
  std::uint64_t mono() noexcept override { return continuous_ms(); }
};

}  // namespace

std::uint64_t continuous_ms() noexcept { return read_ms(CLOCK_BOOTTIME); }
std::uint64_t uptime_ms() noexcept { return read_ms(CLOCK_MONOTONIC); }

std::uint64_t wall_ms() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec <= 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

ClockSource& system_clock() noexcept {
  static SystemClock clock;
  return clock;
}

}  // namespace zorvik::platform
