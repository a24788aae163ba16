// ZHRegistry: the page-context phases, admission, validity,
// cancel, finish, release, close, tombstones and limits, with clock readings
// handed in (and a fake clock source for release).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/cancelable_task.hpp"
#include "platform/clock.hpp"
#include "transport/page_context.hpp"
#include "tests/fakes/fake_clock.hpp"
#include "tests/fakes/request_ids.hpp"
#include "transport/zh_registry.hpp"

namespace zorvik::transport {
namespace {

// The top of the 64-bit range, used for the clock reading that must close the registry.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// These are the fake clock's starting readings. The static_assert keeps them equal to FakeClock's,
// so expected values such as kMono + 30000 match what the registry was given.
constexpr std::uint64_t kWall = 1700000000000ULL;
constexpr std::uint64_t kMono = 1000000;

using zorvik::testing::FakeClock;
static_assert(FakeClock::kWall == kWall && FakeClock::kMono == kMono);

// The clock's two readings, as the registry takes them.
ZHRegistry::Now readings(const FakeClock& clock) { return {clock.wall_ms, clock.mono_ms}; }

// Counts cancel calls, so tests can tell a cancelled task from one that was only dropped.
class FakeTask final : public platform::CancelableTask {
 public:
  std::atomic<int> cancels{0};
  void cancel() noexcept override { ++cancels; }
};

std::string id(unsigned n) { return zorvik::testing::nth_request_id(n); }

// Same activation steps as the registry tests use elsewhere, with a final check that the registry
// really became active.
void make_active(ZHRegistry& registry) {
  auto guard = registry.lock();
  ASSERT_TRUE(registry.navigation(guard, true));
  registry.page(guard, true, true);
  registry.page(guard, false, true);
  ASSERT_TRUE(registry.active(guard));
}

// Each test starts with an active registry and reads both clocks from the fixture's FakeClock.
// Every helper takes the lock for one call only.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { make_active(registry); }

  // Admits `n` with expiry now + timeout.
  std::shared_ptr<ZHEntry> admit(const std::string& request_id, std::uint64_t timeout = 30000) {
    // The expiry passed is wall + timeout, the furthest expiry admission accepts, so the deadline
    // comes out as mono + timeout.
    auto guard = registry.lock();
    return registry.admit(guard, request_id, timeout, clock.wall_ms + timeout, readings(clock));
  }

  // Runs an admitted entry to a finished, ready result, as the driver does.
  void complete(ZHEntry& entry) {
    auto guard = registry.lock();
    entry.done = true;
    entry.ready = true;
    // finish with the current monotonic reading ends the flight, and starts the 120000 ms for
    // which the id stays blocked.
    registry.finish(guard, entry, clock.mono_ms);
  }

  bool cancel(const std::string& request_id) {
    auto guard = registry.lock();
    return registry.cancel(guard, request_id, readings(clock));
  }

  // consume defaults to true, the form that marks the entry released. With false, release only
  // reports whether a release would succeed.
  bool release(const std::string& request_id, bool consume = true) {
    auto guard = registry.lock();
    return registry.release(guard, request_id, consume);
  }

  bool valid(const ZHEntry& entry) {
    auto guard = registry.lock();
    return registry.valid(guard, entry, readings(clock));
  }

  std::size_t size() {
    auto guard = registry.lock();
    return registry.size(guard);
  }

  bool closed() {
    auto guard = registry.lock();
    return registry.closed(guard);
  }

  FakeClock clock;
  // The clock is declared before the registry, so it is already built when the registry is
  // constructed from it.
  ZHRegistry registry{clock};
};

// ---------------------------------------------------------------------------
// Page-context phases

enum class Event { nav_root, nav_other, start_root, start_other, finish_root, finish_other };

// Gives the readable event names used in the failure traces.
const char* name(Event e) {
  switch (e) {
    case Event::nav_root: return "navigation to the root page";
    case Event::nav_other: return "navigation elsewhere";
    case Event::start_root: return "load started, root page";
    case Event::start_other: return "load started, other page";
    case Event::finish_root: return "load finished, root page";
    case Event::finish_other: return "load finished, other page";
  }
  return "";
}

// Drives the registry to `phase` along the road Fresh -> Navigated -> Loading -> Active.
void reach(ZHRegistry& registry, PageContextPhase phase) {
  auto guard = registry.lock();
  // The comparisons rely on the phase values rising from Fresh through Active; MachineAlone checks
  // that order.
  if (phase >= PageContextPhase::Navigated) {
    ASSERT_TRUE(registry.navigation(guard, true));
  }
  if (phase >= PageContextPhase::Loading) registry.page(guard, true, true);
  if (phase >= PageContextPhase::Active) registry.page(guard, false, true);
  ASSERT_EQ(registry.phase(guard), phase);
  ASSERT_FALSE(registry.closed(guard));
}

// Returns the vote for navigations, true for page events.
bool fire(ZHRegistry& registry, Event event) {
  auto guard = registry.lock();
  switch (event) {
    case Event::nav_root: return registry.navigation(guard, true);
    case Event::nav_other: return registry.navigation(guard, false);
    // The second argument of page picks a load start (true) or finish (false). The third picks the
    // root page (true) or another page.
    case Event::start_root: registry.page(guard, true, true); return true;
    case Event::start_other: registry.page(guard, true, false); return true;
    case Event::finish_root: registry.page(guard, false, true); return true;
    case Event::finish_other: registry.page(guard, false, false); return true;
  }
  return false;
}

TEST(PageContext, EveryEventInEveryPhase) {
  using P = PageContextPhase;
  // Each row gives a starting phase, one event, whether the registry stays open, and the phase
  // that follows.
  struct Case { P from; Event event; bool stays_open; P to; };
  // Everything not listed as staying open closes the registry and leaves the phase.
  const Case cases[] = {
      {P::Fresh, Event::nav_root, true, P::Navigated},
      {P::Fresh, Event::nav_other, false, P::Fresh},
      {P::Fresh, Event::start_root, true, P::Loading},
      {P::Fresh, Event::start_other, false, P::Fresh},
      {P::Fresh, Event::finish_root, false, P::Fresh},
      {P::Fresh, Event::finish_other, false, P::Fresh},
      {P::Navigated, Event::nav_root, false, P::Navigated},
      {P::Navigated, Event::nav_other, false, P::Navigated},
      {P::Navigated, Event::start_root, true, P::Loading},
      {P::Navigated, Event::start_other, false, P::Navigated},
      {P::Navigated, Event::finish_root, false, P::Navigated},  // finished without a start
      {P::Navigated, Event::finish_other, false, P::Navigated},
      {P::Loading, Event::nav_root, false, P::Loading},
      {P::Loading, Event::nav_other, false, P::Loading},
      {P::Loading, Event::start_root, false, P::Loading},  // a second start
      {P::Loading, Event::start_other, false, P::Loading},
      {P::Loading, Event::finish_root, true, P::Active},
      {P::Loading, Event::finish_other, false, P::Loading},
      {P::Active, Event::nav_root, false, P::Active},  // a reload
      {P::Active, Event::nav_other, false, P::Active},
      {P::Active, Event::start_root, false, P::Active},
      {P::Active, Event::start_other, false, P::Active},
      {P::Active, Event::finish_root, false, P::Active},
      {P::Active, Event::finish_other, false, P::Active},
  };
  // Each case gets its own clock and registry, so no case sees a registry closed by an earlier
  // one.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name(c.event)) + " from phase " + std::to_string(int(c.from)));
    FakeClock clock;
    ZHRegistry registry(clock);
    reach(registry, c.from);
    const bool vote = fire(registry, c.event);
    auto guard = registry.lock();
    EXPECT_EQ(registry.closed(guard), !c.stays_open);
    EXPECT_EQ(registry.phase(guard), c.to);
    // Active means open and in the Active phase. An event that closes the registry in the Active
    // phase leaves the phase at Active, but active turns false.
    EXPECT_EQ(registry.active(guard), c.stays_open && c.to == P::Active);
    // Only navigations return a vote; for page events fire always returns true.
    if (c.event == Event::nav_root || c.event == Event::nav_other) {
      EXPECT_EQ(vote, c.stays_open);
    }
    guard.unlock();

    // Once closed, every event leaves it closed, refuses every navigation and
    // leaves the phase where it was.
    if (!c.stays_open) {
      // All six events are fired again after the close. None may reopen the registry, move the
      // phase, or have a navigation accepted.
      for (Event later : {Event::nav_root, Event::nav_other, Event::start_root, Event::start_other,
                          Event::finish_root, Event::finish_other}) {
        const bool later_vote = fire(registry, later);
        auto g = registry.lock();
        EXPECT_TRUE(registry.closed(g)) << name(later);
        EXPECT_EQ(registry.phase(g), c.to) << name(later);
        if (later == Event::nav_root || later == Event::nav_other) {
          EXPECT_FALSE(later_vote);
        }
      }
    }
  }
}

// The machine on its own reports a refused event by returning false and keeps its phase. Fresh can
// go straight to Loading without a navigation, and a navigation during Loading is refused.
TEST(PageContext, MachineAlone) {
  PageContextMachine machine;
  EXPECT_EQ(machine.phase(), PageContextPhase::Fresh);
  EXPECT_FALSE(machine.page(false, true));
  EXPECT_EQ(machine.phase(), PageContextPhase::Fresh);
  EXPECT_TRUE(machine.page(true, true));  // Fresh -> Loading without a navigation
  EXPECT_FALSE(machine.navigation(true));
  EXPECT_EQ(machine.phase(), PageContextPhase::Loading);
  EXPECT_TRUE(machine.page(false, true));
  EXPECT_EQ(machine.phase(), PageContextPhase::Active);
  EXPECT_EQ(static_cast<int>(PageContextPhase::Fresh), 0);
  EXPECT_EQ(static_cast<int>(PageContextPhase::Navigated), 1);
  EXPECT_EQ(static_cast<int>(PageContextPhase::Loading), 2);
  EXPECT_EQ(static_cast<int>(PageContextPhase::Active), 3);
}

TEST(PageContext, NothingWorksBeforeTheFirstLoadFinished) {
  FakeClock clock;
  ZHRegistry registry(clock);
  // Each turn checks the refusals and then moves one phase forward. The three turns cover Fresh,
  // Navigated and Loading, and the final load finish makes the registry active.
  for (PageContextPhase phase : {PageContextPhase::Fresh, PageContextPhase::Navigated, PageContextPhase::Loading}) {
    auto guard = registry.lock();
    EXPECT_FALSE(registry.active(guard));
    EXPECT_FALSE(registry.admit(guard, id(1), 30000, kWall + 30000, readings(clock)));
    // A cancel of an unknown id that is refused leaves no tombstone, so the size stays zero.
    EXPECT_FALSE(registry.cancel(guard, id(2), readings(clock)));
    EXPECT_FALSE(registry.release(guard, id(1), false));
    EXPECT_EQ(registry.size(guard), 0u);
    if (phase == PageContextPhase::Fresh) {
      ASSERT_TRUE(registry.navigation(guard, true));
    }
    if (phase == PageContextPhase::Navigated) registry.page(guard, true, true);
  }
  auto guard = registry.lock();
  registry.page(guard, false, true);
  EXPECT_TRUE(registry.active(guard));
}

// ---------------------------------------------------------------------------
// Admission

TEST_F(Registry, AdmissionChecksInOrder) {
  // One guard covers the whole table. The rows run in order on the same registry, so "the same id
  // again" is refused only because an earlier row admitted id(1).
  auto guard = registry.lock();
  const auto now = readings(clock);  // civil time = kWall
  struct Case { std::string name; std::string request_id; std::uint64_t timeout; std::uint64_t expires; bool ok; };
  // The rows test the id format, a timeout from 1 to 120000, an expiry strictly after the civil
  // time, and an expiry at most the timeout away.
  const Case cases[] = {
      {"upper-case id", "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", 30000, kWall + 1000, false},
      {"version 5 id", "0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f", 30000, kWall + 1000, false},
      {"timeout 0", id(1), 0, kWall + 1000, false},
      {"timeout 120001", id(1), 120001, kWall + 1000, false},
      {"expiry equal to the civil time", id(1), 30000, kWall, false},
      {"expiry before the civil time", id(1), 30000, kWall - 1, false},
      {"expiry beyond the timeout", id(1), 30000, kWall + 30001, false},
      {"expiry exactly the timeout away", id(1), 30000, kWall + 30000, true},
      {"the same id again", id(1), 30000, kWall + 30000, false},
      {"timeout 120000", id(2), 120000, kWall + 120000, true},
      {"expiry one ms away", id(3), 1, kWall + 1, true},
  };
  for (const auto& c : cases) {
    const auto entry = registry.admit(guard, c.request_id, c.timeout, c.expires, now);
    EXPECT_EQ(entry != nullptr, c.ok) << c.name;
  }
  // The admitted entry is looked up through the map, to check the state admission gives it.
  const auto entry = registry.find(guard, id(1));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->in_flight);
  EXPECT_EQ(entry->identifier, id(1));
  EXPECT_EQ(entry->expires, kWall + 30000);
  EXPECT_EQ(entry->deadline, kMono + 30000);  // the expiry carried over to the monotonic clock
  EXPECT_FALSE(entry->cancelled || entry->done || entry->failed || entry->ready || entry->released);
  EXPECT_EQ(entry->retained, 0u);
  EXPECT_EQ(entry->status, 0);
  EXPECT_EQ(entry->max, 0u);
  EXPECT_TRUE(entry->url.empty() && entry->method.empty() && entry->bytes.empty() && !entry->task);
  EXPECT_FALSE(entry->wake.try_acquire());  // created with count 0
}

TEST_F(Registry, AdmitsAValidatedRequestRecord) {
  // The record form of admission takes its timeout and expiry from the request. The deadline
  // follows the expiry: kWall + 20000 is 20000 ms after the civil time, so the deadline is kMono +
  // 20000, not kMono + 30000.
  ZHRequest request;
  request.request_id = id(7);
  request.path = "/v1/app/me";
  request.method = "GET";
  request.timeout_ms = 30000;
  request.expires_at = kWall + 20000;
  auto guard = registry.lock();
  const auto entry = registry.admit(guard, request, readings(clock));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->deadline, kMono + 20000);
}

TEST_F(Registry, DeadlineUsesTheCivilClockNotTheWallClock) {
  // The wall clock was set back an hour after the anchor: the civil time
  // stays ahead, so an expiry judged by the wall clock would look far away.
  {
    auto guard = registry.lock();
    // clock_step anchors the civil time at kWall against kMono. From here the civil time is the
    // anchor plus the monotonic time since.
    ASSERT_TRUE(registry.clock_step(guard, kWall, kMono));
  }
  clock.mono_ms += 1000;
  // After 1000 ms on the monotonic clock the civil time is kWall + 1000, while the wall reading is
  // an hour behind it.
  clock.wall_ms = kWall - 3600000;
  auto guard = registry.lock();
  EXPECT_FALSE(registry.admit(guard, id(1), 30000, kWall - 3600000 + 30000, readings(clock)));  // in the civil past
  // This expiry is exactly 30000 ms past the civil time of kWall + 1000, so the deadline is the
  // current monotonic reading plus 30000.
  const auto entry = registry.admit(guard, id(2), 30000, kWall + 1000 + 30000, readings(clock));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->deadline, clock.mono_ms + 30000);
}

TEST_F(Registry, FifthInFlightAdmissionRefused) {
  std::vector<std::shared_ptr<ZHEntry>> entries;
  for (unsigned n = 1; n <= 4; ++n) {
    // Four default admissions fill every in-flight slot.
    entries.push_back(admit(id(n)));
    ASSERT_TRUE(entries.back()) << n;
  }
  EXPECT_FALSE(admit(id(5)));
  {
    auto guard = registry.lock();
    EXPECT_EQ(registry.in_flight(guard), 4u);
  }
  // A cancelled entry still counts until its exchange is finished.
  ASSERT_TRUE(cancel(id(1)));
  EXPECT_FALSE(admit(id(5)));
  // Finishing the cancelled entry ends its flight, which frees a slot for id(5).
  complete(*entries[0]);
  EXPECT_TRUE(admit(id(5)));
}

TEST_F(Registry, AtMost256EntriesEvenWhenAllAreTombstones) {
  // Each cancel of an unknown id stores a tombstone, so 256 cancels fill the table without any
  // live request.
  for (unsigned n = 1; n <= 256; ++n) ASSERT_TRUE(cancel(id(n))) << n;
  EXPECT_EQ(size(), 256u);
  EXPECT_FALSE(admit(id(1000)));
  EXPECT_FALSE(cancel(id(1000)));  // no tombstone stored for an unknown id
  EXPECT_EQ(size(), 256u);
  // Cancelling id(1) again moves its tombstone to kMono + 121000, 1000 ms past the others.
  clock.advance(1000);
  EXPECT_TRUE(cancel(id(1)));      // a known id can still be cancelled again
  // 119999 ms after the first cancels nothing is due yet.
  clock.advance(118999);
  EXPECT_FALSE(admit(id(1000)));
  // At 120000 ms the 255 other tombstones are due; the sweeping step of the
  // admission itself frees the room.
  clock.advance(1);
  // A tombstone is due once the monotonic reading reaches its retained time. At kMono + 120000 all
  // but id(1)'s are removed.
  EXPECT_TRUE(admit(id(1000)));
  EXPECT_EQ(size(), 2u);  // id(1)'s tombstone (moved forward by its second cancel) and id(1000)
}

TEST_F(Registry, CancelOfAnUnknownIdBlocksItFor120Seconds) {
  ASSERT_TRUE(cancel(id(9)));
  {
    auto guard = registry.lock();
    const auto tombstone = registry.find(guard, id(9));
    ASSERT_TRUE(tombstone);
    EXPECT_TRUE(tombstone->cancelled);
    EXPECT_FALSE(tombstone->in_flight);
    // A tombstone keeps its id blocked for 120000 ms after the cancel.
    EXPECT_EQ(tombstone->retained, kMono + 120000);
  }
  clock.advance(60000);
  // At 60000 ms and at 119999 ms the tombstone still blocks the id. It becomes due at exactly
  // 120000.
  EXPECT_FALSE(admit(id(9)));
  clock.advance(59999);
  EXPECT_FALSE(admit(id(9)));
  clock.advance(1);
  // The next clock step sweeps the tombstone; admission runs one first.
  EXPECT_TRUE(admit(id(9)));
}

TEST_F(Registry, SweepWaitsForAClockStep) {
  ASSERT_TRUE(cancel(id(9)));
  clock.advance(500000);
  // size neither reads the clock nor sweeps, so a long overdue tombstone stays until the next
  // clock step.
  EXPECT_EQ(size(), 1u);  // nothing sweeps between steps
  {
    auto guard = registry.lock();
    ASSERT_TRUE(registry.clock_step(guard, clock.wall_ms, clock.mono_ms));
  }
  EXPECT_EQ(size(), 0u);
}

TEST_F(Registry, LiveRequestsAreNeverSwept) {
  const auto entry = admit(id(1), 120000);
  ASSERT_TRUE(entry);
  // The cancel sets retained, but an entry still in flight is never swept, however long ago that
  // time passed.
  ASSERT_TRUE(cancel(id(1)));  // retained set, but still in flight
  clock.advance(1000000);
  {
    auto guard = registry.lock();
    ASSERT_TRUE(registry.clock_step(guard, clock.wall_ms, clock.mono_ms));
    EXPECT_EQ(registry.find(guard, id(1)), entry);
    registry.finish(guard, *entry, clock.mono_ms);
    // finish restarts the tombstone period from the finish time. The id then stays blocked for a
    // further 120000 ms.
    EXPECT_EQ(entry->retained, clock.mono_ms + 120000);
  }
  EXPECT_FALSE(admit(id(1)));
  clock.advance(120000);
  EXPECT_TRUE(admit(id(1)));
}

// ---------------------------------------------------------------------------
// Cancel

TEST_F(Registry, CancelRefusals) {
  // Only the first row is a valid id. Every other form is refused and stores nothing, so the table
  // ends with one entry.
  struct Case { std::string name; std::string request_id; bool ok; };
  const Case cases[] = {
      {"valid unknown id", id(1), true},
      {"upper-case hexadecimal", "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", false},
      {"version digit 5", "0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f", false},
      {"final line break", id(2) + "\n", false},
      {"35 characters", id(2).substr(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cancel(c.request_id), c.ok) << c.name;
  EXPECT_EQ(size(), 1u);
}

TEST_F(Registry, CancelOfALiveRequestStopsItsTaskAndWakesItsWaiter) {
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  auto task = std::make_shared<FakeTask>();
  {
    auto guard = registry.lock();
    entry->task = task;
  }
  ASSERT_TRUE(valid(*entry));
  ASSERT_TRUE(cancel(id(1)));
  EXPECT_EQ(task->cancels, 1);
  // The cancel signals the entry's wake exactly once, so a second acquire finds nothing.
  EXPECT_TRUE(entry->wake.try_acquire());
  EXPECT_FALSE(entry->wake.try_acquire());
  EXPECT_TRUE(entry->cancelled);
  EXPECT_TRUE(entry->in_flight);  // until its task reports completion
  EXPECT_FALSE(valid(*entry));
  // Twice succeeds twice and moves the end of the tombstone forward.
  clock.advance(1000);
  ASSERT_TRUE(cancel(id(1)));
  EXPECT_EQ(entry->retained, clock.mono_ms + 120000);
  EXPECT_EQ(task->cancels, 2);
}

TEST_F(Registry, CancelRefusedWhenClosedOrOnAClockFault) {
  // Dropping the fake clock one below kMono makes the next reading taken from it go backwards. The
  // clock_step below passes kMono itself and is accepted.
  clock.mono_ms -= 1;
  {
    auto guard = registry.lock();
    ASSERT_TRUE(registry.clock_step(guard, kWall, kMono));
  }
  // The cancel reads kMono - 1, which is behind the step's kMono.
  EXPECT_FALSE(cancel(id(1)));  // the monotonic clock went back: closed for good
  EXPECT_TRUE(closed());
  clock.mono_ms = kMono + 10;
  // A good reading later does not reopen the registry, and the refused cancel stores no tombstone.
  EXPECT_FALSE(cancel(id(1)));
  EXPECT_EQ(size(), 0u);
}

// ---------------------------------------------------------------------------
// Validity

TEST_F(Registry, ValidityEndsAtTheDeadline) {
  // Validity holds while the monotonic reading is below the deadline and ends when it equals it.
  // Here the deadline is kMono + 30000.
  const auto entry = admit(id(1), 30000);
  ASSERT_TRUE(entry);
  clock.mono_ms = entry->deadline - 1;  // the wall clock stands still
  EXPECT_TRUE(valid(*entry));
  clock.mono_ms = entry->deadline;
  EXPECT_FALSE(valid(*entry));
}

// The civil time runs at least as fast as the monotonic clock, so with honest
// clocks the expiry always ends a request no later than its deadline. The
// deadline is the second lock on the door; test it on its own by moving it.
TEST_F(Registry, DeadlineAloneEndsValidityAndRelease) {
  const auto entry = admit(id(1), 30000);
  ASSERT_TRUE(entry);
  {
    auto guard = registry.lock();
    // Only the deadline moves. The expiry stays 30000 ms away, so it cannot be what ends validity
    // here.
    entry->deadline = kMono + 1000;
  }
  clock.mono_ms = kMono + 999;
  EXPECT_TRUE(valid(*entry));
  clock.mono_ms = kMono + 1000;
  EXPECT_FALSE(valid(*entry));

  const auto done = admit(id(2), 30000);
  ASSERT_TRUE(done);
  complete(*done);
  {
    auto guard = registry.lock();
    // A release also checks the deadline. It succeeds at one below and fails at equality.
    done->deadline = clock.mono_ms + 10;
  }
  clock.mono_ms += 9;
  EXPECT_TRUE(release(id(2), false));
  clock.mono_ms += 1;
  EXPECT_FALSE(release(id(2), false));
}

TEST_F(Registry, WallClockSetForwardEndsARequestEarlierSetBackNeverLengthensIt) {
  const auto forward = admit(id(1), 30000);
  ASSERT_TRUE(forward);
  clock.mono_ms += 10;
  // The civil time follows a wall reading that jumps forward. The expiry is therefore reached
  // after only 10 ms on the monotonic clock, long before the deadline.
  clock.wall_ms = kWall + 30000;  // set forward to the expiry
  EXPECT_FALSE(valid(*forward));

  FakeClock other;
  ZHRegistry back(other);
  make_active(back);
  auto guard = back.lock();
  const auto entry = back.admit(guard, id(2), 30000, kWall + 30000, readings(other));
  ASSERT_TRUE(entry);
  // The civil time does not follow the wall clock back. The deadline, kMono + 30000, alone ends
  // this request, at exactly deadline and not earlier.
  other.wall_ms = kWall - 3600000;  // set back an hour
  other.mono_ms = entry->deadline - 1;
  EXPECT_TRUE(back.valid(guard, *entry, readings(other)));
  other.mono_ms = entry->deadline;
  EXPECT_FALSE(back.valid(guard, *entry, readings(other)));
}

TEST_F(Registry, ValidityNeedsThisVeryEntryInTheMap) {
  const auto first = admit(id(1));
  ASSERT_TRUE(first);
  // After finish the entry is no longer in flight, so it is invalid even though neither its expiry
  // nor its deadline has passed.
  complete(*first);
  EXPECT_FALSE(valid(*first));  // not in flight any more
  // 120000 ms later the first entry's tombstone is due, and the admission's sweep removes it.
  clock.advance(120000);
  const auto second = admit(id(1));  // the sweep let the id in again
  ASSERT_TRUE(second);
  EXPECT_TRUE(valid(*second));
  {
    // Even put back in flight with time to spare, the first entry is not the
    // one the map holds.
    auto guard = registry.lock();
    first->in_flight = true;
    first->deadline = second->deadline;
    first->expires = second->expires;
    EXPECT_FALSE(registry.valid(guard, *first, readings(clock)));
  }
}

TEST_F(Registry, ValidityEndsWithThePageContext) {
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  auto guard = registry.lock();
  // A second root navigation in the Active phase closes the registry. The close cancels every
  // entry, so the live one turns invalid.
  EXPECT_FALSE(registry.navigation(guard, true));  // a reload
  EXPECT_FALSE(registry.valid(guard, *entry, readings(clock)));
  EXPECT_TRUE(entry->cancelled);
}

// ---------------------------------------------------------------------------
// Finish

TEST_F(Registry, FinishEndsTheFlightAndDropsTheExchange) {
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  auto task = std::make_shared<FakeTask>();
  {
    auto guard = registry.lock();
    entry->task = task;
    entry->bytes = "{\"ok\":true}";
    // finish is called here without ready, so it does not depend on the result being usable.
    entry->done = true;
    clock.mono_ms += 250;
    registry.finish(guard, *entry, clock.mono_ms);
    EXPECT_FALSE(entry->in_flight);
    EXPECT_EQ(entry->retained, clock.mono_ms + 120000);
    EXPECT_FALSE(entry->task);
    EXPECT_TRUE(entry->bytes.empty());
    // finish passes its monotonic reading to the civil clock, so that reading becomes the last one
    // seen.
    EXPECT_EQ(registry.civil_clock(guard).last(), clock.mono_ms);
  }
  EXPECT_EQ(task->cancels, 0);  // dropped, not cancelled
}

TEST_F(Registry, FinishWithABackwardClockClosesAndLeavesTheEntry) {
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  auto guard = registry.lock();
  entry->bytes = "x";
  // A reading behind kMono counts as a backward clock. The registry closes and finish returns
  // without touching the entry: it stays in flight, its bytes stay, and retained stays zero.
  registry.finish(guard, *entry, kMono - 1);
  EXPECT_TRUE(registry.closed(guard));
  EXPECT_TRUE(entry->in_flight);
  EXPECT_EQ(entry->bytes, "x");
  EXPECT_EQ(entry->retained, 0u);
}

TEST_F(Registry, FinishNearTheTopOfTheRangeCloses) {
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  auto guard = registry.lock();
  // The same near-top monotonic reading that clock_step rejects also closes the registry when it
  // is given to finish.
  registry.finish(guard, *entry, 18446744073709431616ULL);
  EXPECT_TRUE(registry.closed(guard));
  EXPECT_TRUE(entry->in_flight);
}

TEST_F(Registry, FinishOnAClosedRegistryStillEndsTheFlight) {
  // The abandoned-request job finishes entries whatever the phase.
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  auto guard = registry.lock();
  registry.close(guard);
  registry.finish(guard, *entry, clock.mono_ms + 5);
  EXPECT_FALSE(entry->in_flight);
}

// ---------------------------------------------------------------------------
// Release

TEST_F(Registry, ReleaseOnceWithinTheDeadline) {
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  EXPECT_FALSE(release(id(1), false));  // in flight, not done
  complete(*entry);
  // The question form never consumes, however often it is asked.
  EXPECT_TRUE(release(id(1), false));   // the driver's question does not consume
  EXPECT_TRUE(release(id(1), false));
  EXPECT_FALSE(entry->released);
  EXPECT_TRUE(release(id(1), true));
  EXPECT_TRUE(entry->released);
  EXPECT_FALSE(release(id(1), true));   // a second time
  EXPECT_FALSE(release(id(1), false));
  // The consumed entry keeps its id blocked, so a new admission under it is refused.
  EXPECT_FALSE(admit(id(1)));           // the released entry stays as a tombstone
}

TEST_F(Registry, ReleaseRefusals) {
  // spoil changes one condition after a normal completion, so each row shows which single
  // condition makes release refuse.
  struct Case {
    std::string name;
    void (*spoil)(ZHEntry&);
    bool ok;
  };
  const Case cases[] = {
      {"a finished ready result", [](ZHEntry&) {}, true},
      {"failed", [](ZHEntry& e) { e.failed = true; }, false},
      {"not ready", [](ZHEntry& e) { e.ready = false; }, false},
      {"not done", [](ZHEntry& e) { e.done = false; }, false},
      {"still in flight", [](ZHEntry& e) { e.in_flight = true; }, false},
      {"already released", [](ZHEntry& e) { e.released = true; }, false},
  };
  // Each row uses a fresh id starting at id(101), so no row meets an earlier row's entry or
  // tombstone.
  unsigned n = 100;
  for (const auto& c : cases) {
    const std::string request_id = id(++n);
    const auto entry = admit(request_id);
    ASSERT_TRUE(entry) << c.name;
    complete(*entry);
    {
      auto guard = registry.lock();
      c.spoil(*entry);
    }
    EXPECT_EQ(release(request_id, false), c.ok) << c.name;
  }
  // An id never admitted or cancelled has no entry, so release refuses it.
  EXPECT_FALSE(release(id(999), false));  // never seen
}

TEST_F(Registry, ReleaseAfterCancelAfterDeadlineAfterExpiry) {
  const auto cancelled = admit(id(1));
  const auto late = admit(id(2), 10000);
  const auto expired = admit(id(3), 30000);
  ASSERT_TRUE(cancelled && late && expired);
  complete(*cancelled);
  complete(*late);
  complete(*expired);
  // Cancelling a finished entry that has not been released yet still returns true, and it blocks
  // that entry's release.
  ASSERT_TRUE(cancel(id(1)));  // finished but not yet released: its release fails
  EXPECT_FALSE(release(id(1)));

  // The monotonic reading moves to kMono + 10000 while the wall clock stands still. The civil time
  // is then kWall + 10000, still short of id(3)'s expiry at kWall + 30000, so id(3) can still be
  // released.
  clock.mono_ms = late->deadline;  // the deadline passed (wall clock standing still)
  EXPECT_FALSE(release(id(2)));
  EXPECT_TRUE(release(id(3), false));

  clock.wall_ms = kWall + 30000;  // the wall clock reached id(3)'s expiry
  EXPECT_FALSE(release(id(3)));
}

TEST_F(Registry, ReleaseReadsTheRegistryClockSource) {
  const auto entry = admit(id(1));
  ASSERT_TRUE(entry);
  complete(*entry);
  // release reads the clock source itself. The reading of 5 is behind the last one, so the
  // registry closes.
  clock.mono_ms = 5;  // behind the last reading
  EXPECT_FALSE(release(id(1), false));
  EXPECT_TRUE(closed());
}

// ---------------------------------------------------------------------------
// Clock faults and close

TEST_F(Registry, ClockFaultsCloseForGood) {
  // Each row is one kind of bad monotonic reading given to clock_step. Each runs on its own fresh
  // registry with one live entry.
  struct Case { std::string name; std::uint64_t wall; std::uint64_t mono; };
  const Case cases[] = {
      {"monotonic reading backwards", kWall, kMono - 1},
      {"within 120000 of 2^64", kWall, 18446744073709431616ULL},
      {"at 2^64 - 1", kWall, kMax},
  };
  for (const auto& c : cases) {
    FakeClock source;
    ZHRegistry fresh(source);
    make_active(fresh);
    auto guard = fresh.lock();
    const auto entry = fresh.admit(guard, id(1), 30000, kWall + 30000, readings(source));
    ASSERT_TRUE(entry) << c.name;
    // On a fault, clock_step returns a value that tests false, and it goes on doing so after a
    // good reading.
    EXPECT_FALSE(fresh.clock_step(guard, c.wall, c.mono)) << c.name;
    EXPECT_TRUE(fresh.closed(guard)) << c.name;
    EXPECT_TRUE(entry->cancelled) << c.name;  // the close ends every request
    EXPECT_FALSE(fresh.active(guard));
    EXPECT_FALSE(fresh.clock_step(guard, kWall, kMono + 10)) << c.name;  // and stays closed
  }
  // Just below the margin is still a good reading.
  FakeClock source;
  ZHRegistry edge(source);
  make_active(edge);
  auto guard = edge.lock();
  // One below the near-top reading of the second row is still accepted, even with a wall reading
  // of zero.
  EXPECT_TRUE(edge.clock_step(guard, 0, 18446744073709431615ULL));
  EXPECT_FALSE(edge.closed(guard));
}

TEST_F(Registry, CivilOverflowCloses) {
  auto guard = registry.lock();
  // This anchors the civil time at kMax - 5 against kMono.
  ASSERT_TRUE(registry.clock_step(guard, kMax - 5, kMono));  // anchors near the top
  // Five ms later the civil time is kMax - 5 + 5 = kMax, which is still accepted and is returned.
  // One more ms would pass the top, so the registry closes.
  EXPECT_EQ(registry.clock_step(guard, 0, kMono + 5), kMax);
  EXPECT_FALSE(registry.clock_step(guard, 0, kMono + 6));
  EXPECT_TRUE(registry.closed(guard));
}

TEST_F(Registry, CloseEndsEverythingAndIsFinal) {
  const auto a = admit(id(1));
  const auto b = admit(id(2));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(cancel(id(3)));
  complete(*b);
  auto task = std::make_shared<FakeTask>();
  {
    auto guard = registry.lock();
    // The task is attached just before the close, so the close cancels it along with the entries.
    a->task = task;
    registry.close(guard);
    registry.close(guard);  // idempotent
    EXPECT_TRUE(registry.closed(guard));
    EXPECT_FALSE(registry.active(guard));
    EXPECT_EQ(registry.phase(guard), PageContextPhase::Active);  // the phase stays
    // Closing cancels entries but does not remove them: the two admitted entries and id(3)'s
    // tombstone stay, 3 in all.
    EXPECT_EQ(registry.size(guard), 3u);  // entries stay in the map
  }
  EXPECT_GE(task->cancels, 1);
  // The close marks both the live entry and the already finished one as cancelled, and signals
  // both their wakes.
  EXPECT_TRUE(a->cancelled && b->cancelled);
  EXPECT_TRUE(a->wake.try_acquire());
  EXPECT_TRUE(b->wake.try_acquire());
  EXPECT_FALSE(admit(id(4)));
  EXPECT_FALSE(cancel(id(5)));
  EXPECT_FALSE(release(id(2), false));
  EXPECT_FALSE(valid(*a));
  clock.advance(1000000);
  EXPECT_EQ(size(), 3u);  // nothing sweeps a closed registry
  auto guard = registry.lock();
  EXPECT_FALSE(registry.navigation(guard, true));
  EXPECT_FALSE(registry.clock_step(guard, clock.wall_ms, clock.mono_ms));
}

TEST(RegistryLock, OperationsWithoutTheLockStopTheProgram) {
  FakeClock clock;
  ZHRegistry registry(clock);
  ZHRegistry other(clock);
  // A guard taken from another registry makes the call stop the program. The empty string accepts
  // any death message.
  EXPECT_DEATH(
      {
        auto guard = other.lock();
        registry.active(guard);
      },
      "");
  // A default-constructed guard holds no lock, and using it stops the program too.
  EXPECT_DEATH(
      {
        ZHRegistry::Guard none;
        registry.close(none);
      },
      "");
}

}  // namespace
}  // namespace zorvik::transport
