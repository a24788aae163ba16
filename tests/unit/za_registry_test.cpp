// ZARegistry with an injected clock, main queue and session factory: its
// phases, admission, one sign-in at a time, outcomes, two-phase delivery,
// tombstones, deadline, clock faults and close.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.hpp"
#include "platform/main_queue.hpp"
#include "signin/za_registry.hpp"
#include "tests/fakes/fake_clock.hpp"
#include "tests/fakes/request_ids.hpp"
#include "tests/unit/za_test_urls.hpp"

namespace zorvik::signin {
namespace {

using namespace testing;

// The fake wall and monotonic readings the clock starts at; the test moves each one separately.
constexpr std::uint64_t kWall = 1700000000000ULL;
constexpr std::uint64_t kMono = 5000000;
constexpr std::uint64_t kWindow = ZARegistry::kWindowMs;

// Records what the registry does to a window, and lets a test choose how start behaves: return
// false, throw, or call back into the registry from inside start.
struct FakeSession final : ZASession {
  std::string url;
  ZACompletion completion;
  std::shared_ptr<ZAAnchor> anchor;
  std::optional<bool> ephemeral;
  int starts = 0;
  int cancels = 0;
  bool start_answer = true;
  bool start_throws = false;
  std::function<void()> during_start;

  // Counts the call before it throws, so a throwing start still shows up in starts.
  bool start() override {
    ++starts;
    if (start_throws) throw std::runtime_error("cannot present");
    if (during_start) during_start();
    return start_answer;
  }
  void cancel() override { ++cancels; }
  void set_presentation_context_provider(std::shared_ptr<ZAAnchor> a) override { anchor = std::move(a); }
  void set_prefers_ephemeral_web_browser_session(bool e) override { ephemeral = e; }
  // Calls the completion the registry gave the factory, as the real window does when it ends.
  void finish(std::optional<std::string> callback, ZASessionError error) { completion(std::move(callback), error); }
};

std::string id(unsigned n) { return zorvik::testing::nth_request_id(n); }

class Registry : public ::testing::Test {
 protected:
  // Every test builds a registry from fresh state; the factory reads the knobs below when begin
  // calls it, so a knob set before begin shapes only the sessions created after it.
  void SetUp() override {
    registry = ZARegistry::create(
        [this](const std::string& url, ZACompletion completion) -> std::shared_ptr<ZASession> {
          if (factory_throws) throw std::runtime_error("no session");
          if (factory_null) return nullptr;
          auto s = std::make_shared<FakeSession>();
          s->url = url;
          s->completion = std::move(completion);
          s->start_answer = next_start_answer;
          s->start_throws = next_start_throws;
          s->during_start = next_during_start;
          sessions.push_back(s);
          return s;
        },
        clock, queue);
    // Navigation, then an exact load start and load finish: the only sequences that reach active,
    // as RegistryPhases checks.
    ASSERT_TRUE(registry->navigation(true));
    registry->page(true, true);
    registry->page(false, true);
    ASSERT_TRUE(registry->active());
  }

  // The expiry is given in wall milliseconds, relative to the fake clock's current wall reading.
  bool begin(const std::string& request_id, std::uint64_t expires_in = 60000) {
    return registry->begin(request_id, kAuthorize, clock.wall_ms + expires_in, window);
  }
  std::shared_ptr<FakeSession> last() { return sessions.empty() ? nullptr : sessions.back(); }
  // An unknown id fails the test and returns a default EntryView, so later checks still run.
  ZARegistry::EntryView view(const std::string& request_id) {
    auto v = registry->inspect(request_id);
    EXPECT_TRUE(v) << request_id;
    return v.value_or(ZARegistry::EntryView{});
  }
  // wait() never runs on the main thread: it runs on a worker here.
  std::optional<std::string> wait_off_main(const std::string& request_id) {
    // The worker is joined before returning, so out is written before it is read.
    std::optional<std::string> out;
    std::thread worker([&] {
      if (auto text = registry->wait(request_id)) out = text.get();
    });
    worker.join();
    return out;
  }

  zorvik::testing::FakeClock clock{kWall, kMono};
  platform::ManualMainQueue queue;
  // Stands for the main window: the registry only holds it weakly.
  const platform::GObjectPtr<GObject> main_window =
      platform::GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  GObject* window = main_window.get();
  std::vector<std::shared_ptr<FakeSession>> sessions;
  // Knobs for the next factory call: throw, return null, or build a window whose start answers,
  // throws or runs next_during_start.
  bool factory_throws = false;
  bool factory_null = false;
  bool next_start_answer = true;
  bool next_start_throws = false;
  std::function<void()> next_during_start;
  std::shared_ptr<ZARegistry> registry;
};

TEST_F(Registry, ASignInFromBeginToRelease) {
  ASSERT_TRUE(begin(id(1)));
  const auto session = last();
  EXPECT_EQ(session->url, kAuthorize);
  EXPECT_EQ(session->starts, 1);
  // The window is started with ephemeral set to false.
  EXPECT_EQ(session->ephemeral, false) << "the window keeps the user's sign-in between sessions";
  ASSERT_TRUE(session->anchor);
  EXPECT_EQ(session->anchor->presentation_anchor().get(), window);
  EXPECT_TRUE(registry->started(id(1)));

  session->finish(kCallback, ZASessionError::none);
  auto v = view(id(1));
  EXPECT_EQ(v.kind, ZAKind::callback);
  EXPECT_TRUE(v.done && !v.programmatic && !v.has_session && !v.has_anchor && !v.has_state && v.has_url);
  // release only succeeds after wait has handed the result out.
  EXPECT_FALSE(registry->release(id(1))) << "nothing was handed out yet";

  const auto text = wait_off_main(id(1));
  ASSERT_TRUE(text);
  EXPECT_EQ(nlohmann::json::parse(*text),
            (nlohmann::json{{"requestId", id(1)}, {"type", "callback"}, {"url", kCallback}}));
  EXPECT_TRUE(view(id(1)).ready);
  // A second wait after the hand-out gets nothing, and the result stays ready until release.
  EXPECT_FALSE(wait_off_main(id(1))) << "a result is handed out once";
  EXPECT_TRUE(registry->release(id(1)));
  v = view(id(1));
  EXPECT_TRUE(v.released && !v.ready && !v.has_url);
  EXPECT_FALSE(registry->release(id(1)));
  EXPECT_FALSE(registry->started(id(1)));
  // After release the url is dropped, yet the id is still remembered, so begin refuses to reuse
  // it.
  EXPECT_FALSE(begin(id(1))) << "a released id stays a tombstone";
}

TEST_F(Registry, HowTheWindowEndedIsTheKind) {
  struct Case {
    std::optional<std::string> url;
    ZASessionError error;
    const char* type;
    bool has_url;
  };
  const std::string error_callback =
      "https://api.zorvik.example/app/oauth/callback?state=" + kState + "&iss=" + kIss + "&error=access_denied";
  const std::string other_state =
      "https://api.zorvik.example/app/oauth/callback?code=" + std::string(20, 'k') + "&state=" +
      std::string(43, 's') + "&iss=" + kIss;
  // Only canceled_login with no url is a cancel, and a callback url is delivered only with no
  // error and exactly the expected query; an error callback that matches is delivered as a
  // callback, while another state, an extra parameter or any error code makes it unavailable.
  const Case cases[] = {
      {std::nullopt, ZASessionError::canceled_login, "cancel", false},
      {std::nullopt, ZASessionError::failed, "unavailable", false},
      {std::nullopt, ZASessionError::none, "unavailable", false},
      {kCallback, ZASessionError::canceled_login, "unavailable", false},
      {other_state, ZASessionError::none, "unavailable", false},
      {kCallback + "&extra=1", ZASessionError::none, "unavailable", false},
      {error_callback, ZASessionError::none, "callback", true},  // the page reads the error
  };
  // Ids start from 11, apart from any other test's, and each case releases its own before the next
  // begin.
  unsigned n = 10;
  for (const auto& c : cases) {
    ASSERT_TRUE(begin(id(++n)));
    last()->finish(c.url, c.error);
    const auto text = wait_off_main(id(n));
    ASSERT_TRUE(text) << c.type;
    const auto result = nlohmann::json::parse(*text);
    EXPECT_EQ(result["type"], c.type);
    EXPECT_EQ(result.contains("url"), c.has_url);
    // A delivered callback has three keys (requestId, type, url); every other kind has two.
    EXPECT_EQ(result.size(), c.has_url ? 3u : 2u);
    EXPECT_TRUE(registry->release(id(n)));
  }
}

TEST_F(Registry, AdmissionChecks) {
  // Expiry window: strictly after civil now, at most 600 s ahead.
  EXPECT_FALSE(begin(id(1), 0));
  EXPECT_FALSE(begin(id(1), kWindow + 1));
  EXPECT_EQ(registry->size(), 0u) << "a refusal before admission leaves nothing";
  EXPECT_TRUE(begin(id(1), kWindow));
  // The deadline is set on the monotonic clock: kMono plus kWindow here, whatever the wall
  // reading.
  EXPECT_EQ(view(id(1)).deadline, clock.mono_ms + kWindow);
  // Cancelling ends the sign-in so the checks below can begin another; the pump runs the queued
  // stop.
  registry->cancel(id(1));
  queue.pump();

  // Malformed ids and URLs, no window, or off the main thread.
  EXPECT_FALSE(registry->begin("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", kAuthorize, clock.wall_ms + 1000, window));
  EXPECT_FALSE(registry->begin(id(2), kAuthorize + "#", clock.wall_ms + 1000, window));
  EXPECT_FALSE(registry->begin(id(2), kAuthorize, clock.wall_ms + 1000, nullptr));
  bool off_main = true;
  // begin called from a spawned thread is refused because it is not the main thread.
  std::thread([&] { off_main = registry->begin(id(2), kAuthorize, clock.wall_ms + 1000, window); }).join();
  EXPECT_FALSE(off_main);
  // Only id(1)'s tombstone remains; none of the refused begins left an entry.
  EXPECT_EQ(registry->size(), 1u);
}

TEST_F(Registry, OneSignInAtATimeAndNoIdTwice) {
  ASSERT_TRUE(begin(id(1)));
  EXPECT_FALSE(begin(id(2))) << "a second sign-in while a window is open";
  last()->finish(std::nullopt, ZASessionError::canceled_login);
  // A window that ended through its completion frees the single slot at once, with no pump needed.
  EXPECT_TRUE(begin(id(2))) << "the first has ended and dropped its window";
  EXPECT_FALSE(begin(id(1))) << "its id is still remembered";
  EXPECT_TRUE(registry->cancel(id(2)));
  queue.pump();
  EXPECT_FALSE(begin(id(2))) << "cancelled ids are remembered too";

  // Retention: 600 s after the end, a clock step sweeps the tombstones.
  clock.advance(kWindow - 1);
  EXPECT_FALSE(begin(id(1)));
  clock.advance(1);
  EXPECT_TRUE(begin(id(1)));
  // Both tombstones ended at the same reading, so both are swept, leaving only the new id(1).
  EXPECT_EQ(registry->size(), 1u);
}

TEST_F(Registry, ASessionThatDoesNotStartLeavesAnUnavailableTombstone) {
  // Four ways a start can fail: start answers false, start throws, the factory throws, the factory
  // returns null.
  next_start_answer = false;
  EXPECT_FALSE(begin(id(1)));
  next_start_answer = true;
  next_start_throws = true;
  EXPECT_FALSE(begin(id(2)));
  next_start_throws = false;
  factory_throws = true;
  EXPECT_FALSE(begin(id(3)));
  factory_throws = false;
  factory_null = true;
  EXPECT_FALSE(begin(id(4)));
  factory_null = false;
  for (unsigned n = 1; n <= 4; ++n) {
    const auto v = view(id(n));
    EXPECT_EQ(v.kind, ZAKind::unavailable) << n;
    EXPECT_TRUE(v.programmatic && !v.has_session) << n;
    EXPECT_FALSE(wait_off_main(id(n))) << n;
  }
  // Of the four, only the window whose start answered false is checked; it gets exactly one
  // cancel.
  EXPECT_EQ(sessions[0]->cancels, 1) << "the window that did not start is cancelled";
  // None of the failed attempts holds the one-sign-in slot.
  EXPECT_TRUE(begin(id(5)));
}

TEST_F(Registry, ACompletionDuringStartProceeds) {
  // The completion arrives before start returns; begin still succeeds and the result is already a
  // cancel.
  next_during_start = [this] { last()->finish(std::nullopt, ZASessionError::canceled_login); };
  ASSERT_TRUE(begin(id(1)));
  EXPECT_EQ(view(id(1)).kind, ZAKind::cancel);
  EXPECT_EQ(nlohmann::json::parse(*wait_off_main(id(1)))["type"], "cancel");
}

TEST_F(Registry, WaitBlocksUntilTheEndAndNeverOnTheMainThread) {
  ASSERT_TRUE(begin(id(1)));
  // wait on the main thread returns nothing straight away and leaves the sign-in running.
  EXPECT_FALSE(registry->wait(id(1))) << "the main thread is never blocked";
  EXPECT_FALSE(view(id(1)).done) << "and the sign-in goes on";

  std::optional<std::string> first;
  bool second = true;
  std::thread waiter([&] {
    if (auto text = registry->wait(id(1))) first = text.get();
  });
  while (!view(id(1)).waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread([&] { second = registry->wait(id(1)) != nullptr; }).join();
  EXPECT_FALSE(second) << "one wait at a time";
  last()->finish(std::nullopt, ZASessionError::canceled_login);
  waiter.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(nlohmann::json::parse(*first)["type"], "cancel");
}

TEST_F(Registry, CancelEndsTheSignInAndKeepsTombstones) {
  ASSERT_TRUE(begin(id(1)));
  std::optional<std::string> result = "unset";
  std::thread waiter([&] {
    auto text = registry->wait(id(1));
    result = text ? std::optional<std::string>(text.get()) : std::nullopt;
  });
  while (!view(id(1)).waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // On the main thread the window is cancelled at once; the blocked waiter wakes with nothing.
  EXPECT_TRUE(registry->cancel(id(1)));  // on the main thread: the window goes at once
  waiter.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(last()->cancels, 1);
  EXPECT_EQ(view(id(1)).kind, ZAKind::closed);
  last()->finish(kCallback, ZASessionError::none);  // a late completion is ignored
  EXPECT_EQ(view(id(1)).kind, ZAKind::closed);

  // An unknown id becomes a tombstone, up to 256 entries.
  EXPECT_TRUE(registry->cancel(id(2)));
  EXPECT_FALSE(begin(id(2)));
  // Fill the table with tombstones of unknown ids until it holds kMaxEntries.
  for (unsigned n = 3; registry->size() < ZARegistry::kMaxEntries; ++n) ASSERT_TRUE(registry->cancel(id(n)));
  EXPECT_FALSE(registry->cancel(id(1000)));
  // Cancelling an id already present needs no new slot, so it still succeeds in a full table.
  EXPECT_TRUE(registry->cancel(id(2))) << "an id already there is retired again";
  EXPECT_FALSE(begin(id(1001))) << "a full table admits nothing";
  // A malformed id is refused whether or not the table is full.
  EXPECT_FALSE(registry->cancel("not-an-id"));
}

TEST_F(Registry, TheDeadlineEndsTheSignInAndWithdrawsAnUnreleasedResult) {
  ASSERT_TRUE(begin(id(1), 10000));
  // The deadline is a timer on the main queue.
  EXPECT_EQ(queue.timers(), 1u);
  clock.advance(10000);
  // The registry reads the fake clock but the timer fires from the queue, so both are advanced by
  // the same 10000 ms before pumping.
  queue.advance(10000);
  queue.pump();
  EXPECT_EQ(view(id(1)).kind, ZAKind::expired);
  EXPECT_EQ(sessions[0]->cancels, 1);
  EXPECT_FALSE(wait_off_main(id(1)));

  // A result handed out but not released before the deadline is withdrawn.
  ASSERT_TRUE(begin(id(2), 10000));
  last()->finish(std::nullopt, ZASessionError::canceled_login);
  ASSERT_TRUE(wait_off_main(id(2)));
  clock.advance(10000);
  // By the clock the deadline has passed, so release is refused even though the timer has not run
  // yet.
  EXPECT_FALSE(registry->release(id(2))) << "past the deadline";
  queue.advance(10000);
  queue.pump();
  const auto v = view(id(2));
  EXPECT_EQ(v.kind, ZAKind::expired);
  EXPECT_FALSE(v.ready);
  // Expiry resets retention to kWindow from the moment it is recorded.
  EXPECT_EQ(v.retained, clock.mono_ms + kWindow) << "retention starts over";
}

TEST_F(Registry, ACompletionAfterTheDeadlineIsNeverDelivered) {
  ASSERT_TRUE(begin(id(1), 10000));
  // Only the clock reaches the deadline; the completion that follows is still recorded as expired,
  // not delivered.
  clock.advance(10000);  // the timer has not fired yet
  last()->finish(kCallback, ZASessionError::none);
  EXPECT_EQ(view(id(1)).kind, ZAKind::expired);
  EXPECT_FALSE(wait_off_main(id(1)));
}

TEST_F(Registry, TheWallClockSetForwardEndsTheSignIn) {
  ASSERT_TRUE(begin(id(1), 60000));
  std::optional<std::string> result = "unset";
  std::thread waiter([&] {
    auto text = registry->wait(id(1));
    result = text ? std::optional<std::string>(text.get()) : std::nullopt;
  });
  while (!view(id(1)).waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Moving the wall clock past the expiry ends the sign-in although the monotonic deadline is
  // still far away.
  clock.wall_ms += 60000;  // past the expiry; the monotonic clock has not moved
  waiter.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(view(id(1)).kind, ZAKind::closed);
  // The window's cancel is queued for the main thread, and until it runs the slot stays taken.
  EXPECT_TRUE(view(id(1)).has_session) << "the window is cancelled on the main thread...";
  EXPECT_FALSE(begin(id(2))) << "...and until then no new sign-in begins";
  queue.pump();
  EXPECT_EQ(sessions[0]->cancels, 1);
  EXPECT_FALSE(view(id(1)).has_session);
  EXPECT_TRUE(begin(id(2)));
}

TEST_F(Registry, AMonotonicClockGoingBackClosesForGood) {
  ASSERT_TRUE(begin(id(1)));
  // A monotonic reading that goes back closes the registry and ends every sign-in.
  clock.mono_ms -= 1;
  EXPECT_FALSE(registry->started(id(1)));
  EXPECT_TRUE(registry->closed());
  EXPECT_EQ(view(id(1)).kind, ZAKind::closed);
  EXPECT_EQ(sessions[0]->cancels, 1);
  // Moving forward again does not reopen it: it stays closed and refuses even a cancel.
  clock.mono_ms += 10;
  EXPECT_FALSE(registry->active());
  EXPECT_FALSE(registry->cancel(id(2)));
}

TEST_F(Registry, ClockFaultsNearTheTopOfTheRange) {
  // The largest reading to which kWindow can be added without passing the uint64 maximum.
  clock.mono_ms = std::numeric_limits<std::uint64_t>::max() - kWindow;  // 2^64 - 600001: the last good reading
  EXPECT_TRUE(registry->cancel(id(1)));
  clock.mono_ms += 1;  // 2^64 - 600000: a fault
  EXPECT_FALSE(registry->cancel(id(2)));
  EXPECT_TRUE(registry->closed());
}

TEST_F(Registry, NavigationsAndPageEventsAfterActiveCloseEverything) {
  ASSERT_TRUE(begin(id(1)));
  EXPECT_FALSE(registry->navigation(true)) << "a reload of the root page";
  EXPECT_TRUE(registry->closed());
  EXPECT_EQ(view(id(1)).kind, ZAKind::closed);
  EXPECT_EQ(sessions[0]->cancels, 1);
  EXPECT_FALSE(registry->navigation(true));
  EXPECT_FALSE(registry->active());
  EXPECT_FALSE(registry->cancel(id(2)));
  EXPECT_FALSE(begin(id(2)));
}

TEST(RegistryPhases, OnlyTheMachinesRoadLeadsToActive) {
  zorvik::testing::FakeClock clock{kWall, kMono};
  platform::ManualMainQueue queue;
  auto factory = [](const std::string&, ZACompletion) { return std::shared_ptr<ZASession>(); };
  struct Step {
    char event;  // n: navigation, s: load started, f: load finished
    bool exact;
  };
  struct Case {
    std::vector<Step> steps;
    bool active;
  };
  // Only navigation, exact start, exact finish, or exact start then exact finish, reach active;
  // any inexact event, an event out of order or a repeated one leaves the registry closed.
  const Case cases[] = {
      {{{'n', true}, {'s', true}, {'f', true}}, true},
      {{{'s', true}, {'f', true}}, true},
      {{{'n', true}, {'f', true}}, false},  // finished before started
      {{{'n', true}, {'n', true}}, false},
      {{{'n', false}}, false},
      {{{'n', true}, {'s', false}}, false},
      {{{'n', true}, {'s', true}, {'s', true}}, false},
      {{{'s', true}, {'f', true}, {'f', true}}, false},
  };
  for (const auto& c : cases) {
    auto registry = ZARegistry::create(factory, clock, queue);
    for (const auto& s : c.steps) {
      if (s.event == 'n') {
        registry->navigation(s.exact);
      } else {
        registry->page(s.event == 's', s.exact);
      }
    }
    EXPECT_EQ(registry->active(), c.active) << c.steps.size();
    // Every case ends either active or closed, never in between.
    EXPECT_EQ(registry->closed(), !c.active) << c.steps.size();
  }
}

TEST_F(Registry, CloseEndsEverySignInAndStaysClosed) {
  ASSERT_TRUE(begin(id(1)));
  EXPECT_TRUE(registry->cancel(id(2)));
  // close cancels the open window and closes its entry.
  registry->close();
  EXPECT_EQ(sessions[0]->cancels, 1);
  EXPECT_EQ(view(id(1)).kind, ZAKind::closed);
  // A second close changes nothing, and the registry refuses new sign-ins for good.
  registry->close();  // again: harmless
  EXPECT_FALSE(begin(id(3)));
  EXPECT_FALSE(registry->active());
}

}  // namespace
}  // namespace zorvik::signin
