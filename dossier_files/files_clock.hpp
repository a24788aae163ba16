#pragma once
// The clock a files engine reads: wall-clock milliseconds since 1970 and a
// monotonic reading (the system uptime), each answering `unreadable` when no
// reading could be taken, which every reader treats as a clock fault.
//
//   const Clock& clock = Clock::system();
//   const std::uint64_t wall = clock.wall(), mono = clock.mono();
//   if (wall == unreadable || mono == unreadable) fault();
//
// A files engine also reads `mono` from its io queue (the operation gate),
// so both functions must be callable from any thread.

#include <cstdint>
#include <functional>
#include <limits>

namespace zorvik::dossier_files::ZorvikDossierFiles {

// 2^64 - 1: no reading.
inline constexpr std::uint64_t unreadable = std::numeric_limits<std::uint64_t>::max();

// A count of milliseconds (seconds x 1000) cut toward zero; NaN, an
// infinity, a negative value or one of 2^64 or more gives `unreadable`.
std::uint64_t milliseconds(double value) noexcept;

// One reading of a clock function: `unreadable` when there is none or it
// throws, so a faulty clock reads as a clock fault and never unwinds.
std::uint64_t reading(const std::function<std::uint64_t()>& source) noexcept;

struct Clock {
  std::function<std::uint64_t()> wall;
  std::function<std::uint64_t()> mono;

  // CLOCK_REALTIME and CLOCK_MONOTONIC (the uptime, paused while the machine
  // sleeps); made once.
  static const Clock& system();
};

}  // namespace zorvik::dossier_files::ZorvikDossierFiles
