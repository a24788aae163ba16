// The files clock: seconds x 1000 to milliseconds, one guarded reading, and
// the system readings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "dossier_files/files_clock.hpp"

namespace zorvik::dossier_files::ZorvikDossierFiles {
namespace {

TEST(FilesClock, MillisecondsCutTowardZeroOrAnswerUnreadable) {
  struct Case {
    double value;
    std::uint64_t ms;
  };
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {1700000000123.75, 1700000000123},
      {18446744073709549568.0, 18446744073709549568ULL},  // the largest double below 2^64
      {-0.5, unreadable},
      {-1.0, unreadable},
      {18446744073709551616.0, unreadable},  // 2^64
      {1e30, unreadable},
      {std::numeric_limits<double>::infinity(), unreadable},
      {-std::numeric_limits<double>::infinity(), unreadable},
      {std::nan(""), unreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(milliseconds(c.value), c.ms) << c.value;
}

// A clock function that is missing or throws is a clock fault for its reader,
// never an exception in the engine or the bridge.
TEST(FilesClock, AMissingOrThrowingClockReadsAsUnreadable) {
  EXPECT_EQ(reading([] { return std::uint64_t{42}; }), 42u);
  EXPECT_EQ(reading(nullptr), unreadable);
  EXPECT_EQ(reading([]() -> std::uint64_t { throw std::runtime_error("no clock"); }), unreadable);
}

TEST(FilesClock, SystemReadings) {
  const Clock& clock = Clock::system();
  EXPECT_EQ(&clock, &Clock::system());
  EXPECT_GT(clock.wall(), 1577836800000ULL);  // after 2020
  const std::uint64_t first = clock.mono();
  EXPECT_NE(first, unreadable);
  EXPECT_GE(clock.mono(), first);
}

}  // namespace
}  // namespace zorvik::dossier_files::ZorvikDossierFiles
