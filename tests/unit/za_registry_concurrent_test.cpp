// ZARegistry under contention: a waiter, a completion from another thread
// and a cancel racing on each sign-in, while the main thread pumps the stops
// they queue. Every sign-in must end with exactly one fate, and none may
// block the next.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.hpp"
#include "platform/main_queue.hpp"
#include "signin/za_registry.hpp"
#include "tests/fakes/request_ids.hpp"
#include "tests/unit/za_test_urls.hpp"

namespace zorvik::signin {
namespace {

using namespace testing;

// Each fake window starts successfully and keeps the completion the registry gave it, so the
// completer thread can end the sign-in from off the main thread.
struct Session final : ZASession {
  ZACompletion completion;
  std::atomic<int> cancels{0};
  bool start() override { return true; }
  void cancel() override { ++cancels; }
  void set_presentation_context_provider(std::shared_ptr<ZAAnchor>) override {}
  void set_prefers_ephemeral_web_browser_session(bool) override {}
};

std::string id(unsigned n) { return zorvik::testing::nth_request_id(n); }

TEST(RegistryRaces, WaitCompletionAndCancelOnEverySignIn) {
  platform::ManualMainQueue queue;
  std::mutex sessions_mutex;
  std::vector<std::shared_ptr<Session>> sessions;
  // The factory runs inside begin; it records each window under a lock so the test can take the
  // newest one as soon as begin admits it.
  auto registry = ZARegistry::create(
      [&](const std::string&, ZACompletion completion) {
        auto s = std::make_shared<Session>();
        s->completion = std::move(completion);
        std::lock_guard lock(sessions_mutex);
        sessions.push_back(s);
        return std::shared_ptr<ZASession>(s);
      },
      platform::system_clock(), queue);
  // A navigation, a load start and a load finish, all exact, bring the registry to active; begin
  // is refused before that.
  ASSERT_TRUE(registry->navigation(true));
  registry->page(true, true);
  registry->page(false, true);
  // The registry holds the window only weakly, so main_window keeps it alive for all 150 sign-ins.
  const auto main_window = platform::GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  GObject* window = main_window.get();

  int delivered = 0;
  int withdrawn = 0;
  // Each round races three threads: odd n completes with the callback and even n with
  // canceled_login, and every n divisible by 3 also cancels; for example, n = 3 completes with the
  // callback and is cancelled, while n = 4 ends as a cancelled login with no cancel call.
  for (unsigned n = 0; n < 150; ++n) {
    // The previous sign-in's window may still be dropping: its stop is queued.
    bool begun = false;
    // begin is refused while the previous window's stop is still queued, so pump and retry, up to
    // 1000 times.
    for (int attempt = 0; attempt < 1000 && !begun; ++attempt) {
      queue.pump();
      begun = registry->begin(id(n), kAuthorize, platform::wall_ms() + 60000, window);
    }
    ASSERT_TRUE(begun) << n;
    std::shared_ptr<Session> session;
    {
      std::lock_guard lock(sessions_mutex);
      session = sessions.back();
    }
    std::atomic<bool> released{false};
    std::atomic<int> finished{0};
    // The waiter releases only after checking that the result carries its own request id; when
    // wait hands out nothing, released stays false.
    std::thread waiter([&] {
      if (auto text = registry->wait(id(n))) {
        const auto result = nlohmann::json::parse(text.get());
        EXPECT_EQ(result["requestId"], id(n));
        released = registry->release(id(n));
      }
      ++finished;
    });
    std::thread completer([&] {
      session->completion(n % 2 ? std::optional<std::string>(kCallback) : std::nullopt,
                          n % 2 ? ZASessionError::none : ZASessionError::canceled_login);
      ++finished;
    });
    std::thread canceller([&] {
      if (n % 3 == 0) registry->cancel(id(n));
      ++finished;
    });
    // Stops queued by the three threads run only when the main thread pumps, so keep pumping until
    // all three have finished rather than joining first.
    while (finished.load() < 3) {
      queue.pump();
      std::this_thread::yield();
    }
    waiter.join();
    completer.join();
    canceller.join();
    // Runs any stop queued by the last thread to finish.
    queue.pump();

    const auto v = registry->inspect(id(n));
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->has_session) << "every window is dropped once the sign-in ends";
    // Each sign-in has one fate: released or closed if its result was handed out, closed or
    // programmatic if not.
    if (released) {
      ++delivered;
      EXPECT_TRUE(v->released || v->kind == ZAKind::closed) << n;
    } else {
      ++withdrawn;
      EXPECT_TRUE(v->kind == ZAKind::closed || v->programmatic) << n;
    }
  }
  EXPECT_EQ(delivered + withdrawn, 150);
  // At least one delivery must happen, so the loop is not passing only on withdrawals.
  EXPECT_GT(delivered, 0);
  registry->close();
}

}  // namespace
}  // namespace zorvik::signin
