/*
 * Reads the system clocks as whole milliseconds, turning a failed read, a value that cannot
 * convert, a missing clock function or a throwing one into `unreadable`, so callers see a single
 * fault value rather than an error or unwinding.
 */
#include "dossier_files/files_clock.hpp"

#include <cmath>

#include <time.h>

namespace zorvik::dossier_files::ZorvikDossierFiles {
namespace {

std::uint64_t read(clockid_t id) noexcept {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return unreadable;
  // For example, 2 s and 500000 ns give 2000.5, which is cut to 2000.
  return milliseconds(static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6);
}

}  // namespace

std::uint64_t milliseconds(double value) noexcept {
  // 2^64 exactly; every double below it converts without overflow.
  constexpr double kLimit = 18446744073709551616.0;
  // The tests are negated comparisons so that NaN, which fails every comparison, is refused as
  // well.
  if (!std::isfinite(value) || !(value >= 0.0) || !(value < kLimit)) return unreadable;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t reading(const std::function<std::uint64_t()>& source) noexcept {
  try {
    return source ? source() : unreadable;
  } catch (...) {
    return unreadable;
  }
}

const Clock& Clock::system() {
  static const Clock clock{[] { return read(CLOCK_REALTIME); }, [] { return read(CLOCK_MONOTONIC); }};
  return clock;
}

}  // namespace zorvik::dossier_files::ZorvikDossierFiles
