// The citation opener's registry, driven with explicit clock readings, and
// the state's lock that stays poisoned.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "outside_pages/citation_browser_state.hpp"
#include "outside_pages/citation_registry.hpp"
#include "tests/fakes/request_ids.hpp"

namespace zorvik::outside_pages {
namespace {

// Fixed readings passed into every call: a wall time in milliseconds and a monotonic start, so
// each test sets the clocks itself instead of the registry reading them.
constexpr std::uint64_t kWall = 1700000000000ULL;
constexpr std::uint64_t kMono = 1000;
// Two lower-case version 4 ids that differ only in their first digit, used where two distinct
// openings are needed.
const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
const std::string kOtherId = "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";

// An opener that starts nothing real: a child that has already been reaped
// is not needed, only whether the opener ran.
struct CountingOpener {
  // Counts calls of the returned opener, which is how tests tell whether a submission ran it once
  // or not at all.
  int runs = 0;
  CitationRegistry::Opener get() {
    // The lambda captures this, so the CountingOpener must outlive any registry call that might
    // run it.
    return [this] {
      ++runs;
      return std::unique_ptr<platform::ChildProcess>();
    };
  }
};

TEST(CitationRegistry, AnOpeningIsAdmittedSubmittedReleasedAndFinished) {
  CitationRegistry registry;
  CountingOpener opener;
  // Expiry 15000 after the wall reading, the farthest admission allows: now + 15001 is refused in
  // AdmissionRules.
  const std::uint64_t expires = kWall + 15000;
  ASSERT_TRUE(registry.admit_civil(kId, expires, kWall, kMono));
  EXPECT_EQ(registry.active(), kId);
  // A release is only accepted after the opener has run.
  EXPECT_FALSE(registry.release_civil(kId, expires, kWall, kMono + 1)) << "not submitted yet";
  registry.submit_civil(kId, expires, kWall, kMono + 10, opener.get());
  EXPECT_EQ(opener.runs, 1);
  registry.submit_civil(kId, expires, kWall, kMono + 11, opener.get());
  EXPECT_EQ(opener.runs, 1) << "submitted once";
  EXPECT_TRUE(registry.release_civil(kId, expires, kWall, kMono + 20));
  EXPECT_FALSE(registry.release_civil(kId, expires, kWall, kMono + 21)) << "released once";
  // Finishing at kMono + 30 keeps the entry until 30 + 30000 = kMono + 30030; the wall readings
  // below move on by the same 30000, so the 15000 window stays valid.
  registry.finish(kId, kMono + 30);
  EXPECT_FALSE(registry.active());
  const CitationEntry* entry = registry.find(kId);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->in_flight);
  EXPECT_EQ(entry->retained, kMono + 30 + 30000);
  // The id is barred while remembered, purged 30 s after the finish.
  EXPECT_FALSE(registry.admit_civil(kId, kWall + 30000 + 15000, kWall + 30000, kMono + 30029));
  // At kMono + 30030 the reading has reached the retained time, so the id is purged and admitted
  // again; one millisecond earlier it was still barred.
  EXPECT_TRUE(registry.admit_civil(kId, kWall + 30000 + 15000, kWall + 30000, kMono + 30030));
}

TEST(CitationRegistry, AdmissionRules) {
  struct Case {
    const char* what;
    std::string id;
    std::uint64_t expires;
    bool admitted;
  };
  // Together these bound an admission: expiry must be after now and at most now + 15000, and the
  // id must be a full-length lower-case id.
  const Case cases[] = {
      {"expiresAt equal to now", kId, kWall, false},
      {"now + 15000", kId, kWall + 15000, true},
      {"now + 15001", kId, kWall + 15001, false},
      {"an upper-case id", "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", kWall + 1000, false},
      {"an id of 35 bytes", kId.substr(1), kWall + 1000, false},
  };
  for (const auto& c : cases) {
    CitationRegistry registry;
    // A fresh registry per case keeps one case's admission from making the next a second active
    // opening; size shows a refused admission leaves no entry.
    EXPECT_EQ(registry.admit_civil(c.id, c.expires, kWall, kMono), c.admitted) << c.what;
    EXPECT_EQ(registry.size(), c.admitted ? 1u : 0u) << c.what;
  }
  // One active opening: a second is refused at once, the first goes on.
  CitationRegistry registry;
  CountingOpener opener;
  ASSERT_TRUE(registry.admit_civil(kId, kWall + 10000, kWall, kMono));
  EXPECT_FALSE(registry.admit_civil(kOtherId, kWall + 10000, kWall, kMono + 1));
  registry.submit_civil(kId, kWall + 10000, kWall, kMono + 2, opener.get());
  EXPECT_TRUE(registry.release_civil(kId, kWall + 10000, kWall, kMono + 3));
}

TEST(CitationRegistry, CancelStopsSubmissionAndReleaseAndBarsUnknownIds) {
  CitationRegistry registry;
  CountingOpener opener;
  // An id never seen: a tombstone, and an admission with it is refused.
  EXPECT_TRUE(registry.cancel(kOtherId, kWall, kMono));
  EXPECT_FALSE(registry.admit_civil(kOtherId, kWall + 5000, kWall, kMono + 1));
  EXPECT_FALSE(registry.cancel("not an id", kWall, kMono + 1));

  // Before the submission: the opener never runs.
  ASSERT_TRUE(registry.admit_civil(kId, kWall + 10000, kWall, kMono + 2));
  EXPECT_TRUE(registry.cancel(kId, kWall, kMono + 3));
  EXPECT_EQ(registry.submit_civil(kId, kWall + 10000, kWall, kMono + 4, opener.get()), nullptr);
  EXPECT_EQ(opener.runs, 0);
  // Ending the cancelled opening clears the active slot, so the next admission is not refused as a
  // second opening.
  registry.finish(kId, kMono + 5);

  // After the submission: the release fails.
  const std::string third = "2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
  ASSERT_TRUE(registry.admit_civil(third, kWall + 10000, kWall, kMono + 6));
  registry.submit_civil(third, kWall + 10000, kWall, kMono + 7, opener.get());
  EXPECT_EQ(opener.runs, 1);
  // A cancel still succeeds after the opener ran; it is the release that it blocks.
  EXPECT_TRUE(registry.cancel(third, kWall, kMono + 8));
  EXPECT_FALSE(registry.release_civil(third, kWall + 10000, kWall, kMono + 9));
}

TEST(CitationRegistry, ReleaseAfterTheDeadlineOrExpiryFails) {
  CitationRegistry registry;
  CountingOpener opener;
  ASSERT_TRUE(registry.admit_civil(kId, kWall + 2000, kWall, kMono));
  registry.submit_civil(kId, kWall + 2000, kWall, kMono + 100, opener.get());
  // The opener took longer than the window: the page opened, the answer fails.
  EXPECT_FALSE(registry.release_civil(kId, kWall + 2000, kWall, kMono + 2000));
  registry.finish(kId, kMono + 2000);
  // The wall clock set forward ends an opening early too.
  ASSERT_TRUE(registry.admit_civil(kOtherId, kWall + 2000 + 10000, kWall + 2000, kMono + 2001));
  registry.submit_civil(kOtherId, kWall + 12000, kWall + 2000, kMono + 2002, opener.get());
  // Only 2 ms of monotonic time have passed, but the wall reading jumps 10000 forward to the
  // expiry; the civil time follows a forward wall, so the opening counts as expired.
  EXPECT_FALSE(registry.release_civil(kOtherId, kWall + 12000, kWall + 12000, kMono + 2003));
}

TEST(CitationRegistry, TheTableHoldsAt256Entries) {
  CitationRegistry registry;
  // 256 distinct ids from nth_request_id, each cancelled unseen, fill the table with tombstones.
  for (unsigned i = 0; i < 256; ++i) {
    ASSERT_TRUE(registry.cancel(zorvik::testing::nth_request_id(i), kWall, kMono)) << i;
  }
  EXPECT_FALSE(registry.cancel(kId, kWall, kMono)) << "no 257th tombstone";
  EXPECT_FALSE(registry.admit_civil(kId, kWall + 5000, kWall, kMono)) << "no admission into a full table";
  // Cancelling an id already held needs no new slot, so it succeeds in a full table and renews its
  // retention to kMono + 10 + 30000.
  EXPECT_TRUE(registry.cancel(zorvik::testing::nth_request_id(0), kWall, kMono + 10)) << "a held id again";
  // At kMono + 30000 the 255 tombstones made at kMono have reached their retained time and are
  // purged, leaving room; the one renewed at kMono + 10 holds until kMono + 30010.
  EXPECT_TRUE(registry.admit_civil(kId, kWall + 35000, kWall + 30000, kMono + 30000)) << "after the purge";
  EXPECT_EQ(registry.size(), 2u) << "the tombstone cancelled last lives on, with the new entry";
}

TEST(CitationRegistry, ClockFaultsClose) {
  {
    // A reading that goes back closes without touching the entries.
    CitationRegistry registry;
    ASSERT_TRUE(registry.admit_civil(kId, kWall + 5000, kWall, kMono));
    // kMono - 1 after kMono is a backward monotonic reading: the cancel fails and the registry
    // closes, yet the admitted entry is not marked cancelled.
    EXPECT_FALSE(registry.cancel(kOtherId, kWall, kMono - 1));
    EXPECT_TRUE(registry.closed());
    EXPECT_FALSE(registry.find(kId)->cancelled);
  }
  {
    CitationRegistry registry;
    // kMax minus the margin, 2^64 - 30001, is the largest monotonic reading accepted; one more is
    // a fault that closes the registry.
    const std::uint64_t top = transport::CivilClock::kMax - CitationRegistry::kClockMarginMs;
    EXPECT_TRUE(registry.cancel(kId, kWall, top)) << "2^64 - 30001 is still accepted";
    EXPECT_FALSE(registry.cancel(kOtherId, kWall, top + 1));
    EXPECT_TRUE(registry.closed());
  }
  {
    // A civil sum that overflows closes and cancels every entry.
    CitationRegistry registry;
    // Civil time starts at kMax - 100 with mono 0; time(0, 200) ignores the wall reading behind it
    // and would need kMax - 100 + 200, past the top of the range.
    ASSERT_TRUE(registry.admit_civil(kId, transport::CivilClock::kMax, transport::CivilClock::kMax - 100, 0));
    EXPECT_FALSE(registry.time(0, 200));
    EXPECT_TRUE(registry.closed());
    EXPECT_TRUE(registry.find(kId)->cancelled);
  }
  {
    // finish with a reading that goes back closes as well.
    CitationRegistry registry;
    ASSERT_TRUE(registry.admit_civil(kId, kWall + 5000, kWall, kMono));
    // A backward reading in finish closes the registry, but the opening still ends.
    registry.finish(kId, kMono - 1);
    EXPECT_TRUE(registry.closed());
    EXPECT_FALSE(registry.active());
  }
}

TEST(CitationRegistry, CloseIsFinal) {
  CitationRegistry registry;
  CountingOpener opener;
  ASSERT_TRUE(registry.admit_civil(kId, kWall + 5000, kWall, kMono));
  // Close marks every entry cancelled and refuses every later submission, admission and cancel,
  // without running the opener.
  registry.close();
  EXPECT_TRUE(registry.find(kId)->cancelled);
  EXPECT_EQ(registry.submit_civil(kId, kWall + 5000, kWall, kMono + 1, opener.get()), nullptr);
  EXPECT_EQ(opener.runs, 0);
  EXPECT_FALSE(registry.admit_civil(kOtherId, kWall + 5000, kWall, kMono + 2));
  EXPECT_FALSE(registry.cancel(kOtherId, kWall, kMono + 3));
  registry.finish(kId, kMono + 4);  // still ends the opening
  EXPECT_FALSE(registry.active());
}

TEST(CitationBrowserState, ALockLeftByAnExceptionStaysPoisoned) {
  CitationBrowserState state;
  // The state's own monotonic reading, fed to the registry as its clock.
  ASSERT_TRUE(state.mono());
  {
    // The handle holds the lock until the end of this scope; it converts to false once the lock is
    // poisoned.
    auto locked = state.lock();
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->registry().admit_civil(kId, kWall + 5000, kWall, *state.mono()));
  }
  EXPECT_TRUE(state.lock()) << "a normal unlock does not poison";
  // Leaving the scope by exception while holding the handle poisons the lock, unlike the normal
  // exit above.
  EXPECT_THROW(
      {
        auto locked = state.lock();
        throw std::runtime_error("a fault while the registry was held");
      },
      std::runtime_error);
  EXPECT_FALSE(state.lock()) << "poisoned for good";
  state.close();  // leaves a poisoned registry as it is, and does not hang
  EXPECT_FALSE(state.lock());
}

TEST(CitationBrowserState, CloseCancelsEveryOpening) {
  CitationBrowserState state;
  {
    auto locked = state.lock();
    ASSERT_TRUE(locked->registry().admit_civil(kId, kWall + 5000, kWall, *state.mono()));
  }
  state.close();
  // A second close does nothing more; the lock is still usable afterwards, so closing does not
  // poison it.
  state.close();
  auto locked = state.lock();
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->registry().closed());
  EXPECT_TRUE(locked->registry().find(kId)->cancelled);
}

}  // namespace
}  // namespace zorvik::outside_pages
