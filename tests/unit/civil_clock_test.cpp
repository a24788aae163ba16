// CivilClock on its own: the forward-only civil clock every
// registry reuses with its own margin and sweep rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "transport/civil_clock.hpp"

namespace zorvik::transport {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kWall = 1700000000000ULL;

struct Sweeps {
  std::vector<std::uint64_t> seen;
  auto rule() {
    return [this](std::uint64_t mono) { seen.push_back(mono); };
  }
};

TEST(CivilClock, AnchorsOnTheFirstStepAndRunsWithTheMonotonicClock) {
  CivilClock clock(120000);
  Sweeps sweeps;
  EXPECT_FALSE(clock.anchored());
  auto now = clock.step(false, kWall, 5000, sweeps.rule());
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall);
  EXPECT_TRUE(clock.anchored());
  EXPECT_EQ(clock.anchor_civil(), kWall);
  EXPECT_EQ(clock.anchor_mono(), 5000u);
  EXPECT_EQ(clock.last(), 5000u);
  // The wall clock standing still does not hold the civil clock back.
  now = clock.step(false, kWall, 6500, sweeps.rule());
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall + 1500);
  // The same monotonic reading again is fine.
  now = clock.step(false, kWall, 6500, sweeps.rule());
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall + 1500);
  EXPECT_EQ(sweeps.seen, (std::vector<std::uint64_t>{5000, 6500, 6500}));
}

TEST(CivilClock, WallSetBackIsIgnoredWallSetForwardIsFollowed) {
  CivilClock clock(120000);
  auto none = [](std::uint64_t) {};
  ASSERT_EQ(clock.step(false, kWall, 0, none).civil, kWall);
  // An hour back: the civil clock keeps counting from its anchor.
  auto now = clock.step(false, kWall - 3600000, 1000, none);
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall + 1000);
  EXPECT_EQ(clock.anchor_civil(), kWall);
  // An hour forward: the civil clock jumps with it and re-anchors there.
  now = clock.step(false, kWall + 3600000, 2000, none);
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall + 3600000);
  EXPECT_EQ(clock.anchor_civil(), kWall + 3600000);
  EXPECT_EQ(clock.anchor_mono(), 2000u);
  // Back again to the old time: never back.
  now = clock.step(false, kWall + 2000, 2500, none);
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall + 3600500);
  // One millisecond ahead is ahead.
  now = clock.step(false, kWall + 3600501, 2500, none);
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall + 3600501);
  EXPECT_EQ(clock.anchor_mono(), 2500u);
  // One millisecond behind is ignored.
  now = clock.step(false, kWall + 3600999, 2999, none);
  EXPECT_EQ(now.civil, kWall + 3601000);
  // Wall exactly equal to the civil time: no re-anchor needed.
  now = clock.step(false, kWall + 3601001, 3000, none);
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kWall + 3601001);
  EXPECT_EQ(clock.anchor_mono(), 2500u);
}

TEST(CivilClock, UnknownWallClockAnchorsAtZeroThenFollowsTheFirstKnownReading) {
  CivilClock clock(120000);
  auto none = [](std::uint64_t) {};
  EXPECT_EQ(clock.step(false, 0, 100, none).civil, 0u);
  EXPECT_EQ(clock.step(false, 0, 300, none).civil, 200u);
  EXPECT_EQ(clock.step(false, kWall, 400, none).civil, kWall);
}

TEST(CivilClock, BackwardMonotonicReadingIsAFault) {
  CivilClock clock(120000);
  Sweeps sweeps;
  ASSERT_TRUE(clock.step(false, kWall, 10000, sweeps.rule()));
  const auto now = clock.step(false, kWall, 9999, sweeps.rule());
  EXPECT_FALSE(now);
  EXPECT_TRUE(now.fault());
  EXPECT_EQ(clock.last(), 10000u);                    // unchanged
  EXPECT_EQ(sweeps.seen.size(), 1u);                  // no sweep on the fault
}

TEST(CivilClock, ReadingsWithinTheMarginOfTwoToTheSixtyFourAreFaults) {
  struct Case { std::uint64_t margin; std::uint64_t mono; bool ok; };
  const Case cases[] = {
      {120000, 18446744073709431615ULL, true},   // 2^64 - 120000 - 1
      {120000, 18446744073709431616ULL, false},  // 2^64 - 120000
      {120000, kMax, false},
      {600000, 18446744073708951615ULL, true},   // sign-in
      {600000, 18446744073708951616ULL, false},
      {30000, 18446744073709521615ULL, true},    // citations, files engines
      {30000, 18446744073709521616ULL, false},
  };
  for (const auto& c : cases) {
    CivilClock clock(c.margin);
    EXPECT_EQ(clock.mono_limit(), kMax - c.margin + 1);
    // A wall reading of 0 keeps the civil sum itself far from overflowing.
    const auto now = clock.step(false, 0, c.mono, [](std::uint64_t) {});
    EXPECT_EQ(static_cast<bool>(now), c.ok) << c.margin << " " << c.mono;
    EXPECT_EQ(now.fault(), !c.ok) << c.margin << " " << c.mono;
    EXPECT_EQ(clock.accepts(c.mono), c.ok);
  }
}

TEST(CivilClock, CivilOverflowIsAFaultAfterTheSweep) {
  CivilClock clock(120000);
  Sweeps sweeps;
  // Anchored at the top of the range: the first step itself is fine...
  auto now = clock.step(false, kMax, 0, sweeps.rule());
  ASSERT_TRUE(now);
  EXPECT_EQ(now.civil, kMax);
  // ...one millisecond later the civil sum would overflow.
  now = clock.step(false, 0, 1, sweeps.rule());
  EXPECT_TRUE(now.fault());
  EXPECT_EQ(sweeps.seen, (std::vector<std::uint64_t>{0, 1}));  // swept before the fault
  EXPECT_EQ(clock.last(), 1u);

  CivilClock edge(120000);
  ASSERT_TRUE(edge.step(false, kMax - 10, 100, [](std::uint64_t) {}));
  EXPECT_EQ(edge.step(false, 0, 110, [](std::uint64_t) {}).civil, kMax);  // exactly the top
  EXPECT_TRUE(edge.step(false, 0, 111, [](std::uint64_t) {}).fault());
}

TEST(CivilClock, ClosedOwnerFailsWithoutTouchingAnything) {
  CivilClock clock(120000);
  Sweeps sweeps;
  const auto now = clock.step(true, kWall, 5, sweeps.rule());
  EXPECT_FALSE(now);
  EXPECT_FALSE(now.fault());
  EXPECT_EQ(now.outcome, CivilClock::Outcome::closed);
  EXPECT_FALSE(clock.anchored());
  EXPECT_EQ(clock.last(), 0u);
  EXPECT_TRUE(sweeps.seen.empty());
}

TEST(CivilClock, AdvanceTakesOnlyTheMonotonicReading) {
  CivilClock clock(120000);
  EXPECT_EQ(clock.advance(50), CivilClock::Outcome::ok);
  EXPECT_EQ(clock.last(), 50u);
  EXPECT_FALSE(clock.anchored());  // no civil time, no anchor
  EXPECT_EQ(clock.advance(49), CivilClock::Outcome::fault);
  EXPECT_EQ(clock.last(), 50u);
  EXPECT_EQ(clock.advance(18446744073709431616ULL), CivilClock::Outcome::fault);
  EXPECT_EQ(clock.advance(18446744073709431615ULL), CivilClock::Outcome::ok);
  // A step below the advanced reading is then a fault.
  EXPECT_TRUE(clock.step(false, kWall, 60, [](std::uint64_t) {}).fault());
}

}  // namespace
}  // namespace zorvik::transport
