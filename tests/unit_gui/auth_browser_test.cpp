// The sign-in commands' own checks (argument decoding, the request-id rule,
// the sign-in gate, the limits before the main thread) and the zorvik_auth_
// entry points over the process-wide registry, whose life one test walks
// from the first page load to the teardown.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <glib-object.h>
#include <nlohmann/json.hpp>

#include "platform/gobject_ptr.hpp"
#include "platform/main_queue.hpp"
#include "signin/zorvik_auth.h"
#include "src/auth_browser.hpp"
#include "tests/fakes/request_ids.hpp"
#include "tests/fakes/windowless_app.hpp"

namespace zorvik::auth_browser {
namespace {

using Json = nlohmann::json;

constexpr const char* kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";

TEST(AuthorizationInput, DecodesOnlyTheThreeFields) {
  struct Case {
    Json input;
    bool decodes;
  };
  const Case cases[] = {
      {{{"requestId", kId}, {"url", "u"}, {"expiresAt", 1}}, true},
      {Json::array({kId, "u", 18446744073709551615ULL}), true},
      {{{"requestId", kId}, {"url", "u"}, {"expiresAt", 1}, {"extra", 1}}, false},
      {{{"requestId", kId}, {"url", "u"}}, false},
      {{{"requestId", 1}, {"url", "u"}, {"expiresAt", 1}}, false},
      {{{"requestId", kId}, {"url", nullptr}, {"expiresAt", 1}}, false},
      {{{"requestId", kId}, {"url", "u"}, {"expiresAt", 1.5}}, false},
      {{{"requestId", kId}, {"url", "u"}, {"expiresAt", -1}}, false},
      {{{"requestId", kId}, {"url", "u"}, {"expiresAt", "1"}}, false},
      {{{"requestId", kId}, {"url", "u"}, {"expiresAt", true}}, false},
      {Json::array({kId, "u"}), false},
      {Json::array({kId, "u", 1, 2}), false},
      {"text", false},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto decoded = decode_authorization_input(c.input, error);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.input.dump();
    EXPECT_EQ(error.empty(), c.decodes) << c.input.dump();
  }
  std::string error;
  const auto decoded = decode_authorization_input(Json::parse(R"({"expiresAt":1e3,"requestId":"a","url":"b"})"), error);
  EXPECT_FALSE(decoded) << "an exponent does not decode";
}

TEST(AuthorizationIdentifier, LowerCaseVersionFourOf36Bytes) {
  EXPECT_EQ(identifier(kId), kId);
  for (const std::string& bad : {std::string("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"),
                                std::string("0f8c2d1e-3b4a-1c5d-8e6f-7a8b9c0d1e2f"),
                                std::string("0f8c2d1e-3b4a-4c5d-7e6f-7a8b9c0d1e2f"),
                                std::string("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2"),
                                std::string("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2\0", 36)}) {
    const auto result = identifier(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), "MAC_AUTHORIZATION_UNAVAILABLE");
  }
}

shell::WindowRef window(const char* window_label, const char* webview_label, std::optional<std::string> url) {
  auto state = std::make_shared<shell::WindowState>(window_label, webview_label);
  state->set_current_url(std::move(url));
  return state;
}

// Runs `start` on a worker as the async run time does, pumping the main queue
// meanwhile; answers the outcome and how many main-thread steps ran.
std::pair<std::expected<Json, std::string>, std::size_t> start_from_worker(testing::WindowlessApp& app,
                                                                           const shell::WindowRef& caller,
                                                                           const AuthorizationInput& input) {
  std::optional<std::expected<Json, std::string>> outcome;
  std::atomic<bool> finished{false};
  std::thread task([&] {
    outcome = start(app, caller, input);
    finished = true;
  });
  std::size_t steps = 0;
  while (!finished) steps += app.queue.pump();
  task.join();
  steps += app.queue.pump();
  return {*outcome, steps};
}

TEST(SignInBridge, FollowsTheRegistryFromTheFirstLoadToTheTeardown) {
  const auto main = window("main", "main", "zorvk://localhost/");
  EXPECT_FALSE(local(main)) << "before the first load has finished";
  EXPECT_FALSE(cancel(main, kId));

  ASSERT_EQ(zorvik_auth_navigation(1), 1);
  zorvik_auth_page(1, 1);
  EXPECT_EQ(zorvik_auth_active(), 0) << "while loading";
  zorvik_auth_page(2, 1);  // a flag of 2 is not 1: a finished load
  ASSERT_EQ(zorvik_auth_active(), 1);
  EXPECT_EQ(zorvik_auth_closed(), 0);

  // The gate: the main window at the app root page, nothing else.
  EXPECT_TRUE(local(main));
  EXPECT_TRUE(local(window("main", "main", "zorvk://localhost")));
  for (const auto& other : {window("main", "main", "zorvk://localhost/?"), window("main-2", "main-2", "zorvk://localhost/"),
                            window("main", "main", std::nullopt), window("Main", "main", "zorvk://localhost/")}) {
    const auto refused = local(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "MAC_AUTHORIZATION_UNAVAILABLE");
  }

  // Cancel: an unknown id becomes a tombstone; a malformed one fails.
  EXPECT_TRUE(cancel(main, kId));
  EXPECT_FALSE(cancel(main, "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"));
  EXPECT_FALSE(cancel(window("main-2", "main-2", "zorvk://localhost/"), "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"));
  EXPECT_EQ(zorvik_auth_cancel(nullptr), 0);
  EXPECT_EQ(zorvik_auth_cancel("1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f0"), 0) << "37 bytes";

  // The entry points' own refusals.
  EXPECT_EQ(zorvik_auth_wait(kId), nullptr) << "never on the main thread";
  EXPECT_EQ(zorvik_auth_started(kId), 0) << "a tombstone has not started";
  EXPECT_EQ(zorvik_auth_release(kId), 0);
  const auto not_a_window = platform::GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  const std::string url = "https://api.zorvik.example/v1/app/oauth/authorize?x=1";
  EXPECT_EQ(zorvik_auth_begin("2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", reinterpret_cast<const uint8_t*>(url.data()),
                              url.size(), 1, not_a_window.get()),
            0);
  char* nothing = nullptr;
  zorvik_auth_free(nothing);

  // The start's limits hold before anything reaches the main thread; past
  // them, the main thread's step needs the caller's window.
  testing::WindowlessApp app;
  const std::string authorize(4096, 'u');
  struct Case {
    std::string url;
    std::uint64_t expires_at;
    std::size_t steps;
  };
  const Case cases[] = {
      {authorize + "u", 1, 0},
      {authorize, 9007199254740992ULL, 0},  // 2^53
      {authorize, 9007199254740991ULL, 1},  // 2^53 - 1 passes this layer
  };
  unsigned n = 3;
  for (const auto& c : cases) {
    const AuthorizationInput input{zorvik::testing::nth_request_id(++n), c.url, c.expires_at};
    const auto [outcome, steps] = start_from_worker(app, main, input);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "MAC_AUTHORIZATION_UNAVAILABLE");
    EXPECT_EQ(steps, c.steps) << c.url.size() << " " << c.expires_at;
  }
  const auto [bad_id, steps] = start_from_worker(app, main, {"0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", authorize, 1});
  EXPECT_FALSE(bad_id);
  EXPECT_EQ(steps, 0u);

  // The teardown closes it for good.
  zorvik_auth_close();
  EXPECT_EQ(zorvik_auth_closed(), 1);
  EXPECT_FALSE(local(main));
  EXPECT_FALSE(cancel(main, "3f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"));
  EXPECT_EQ(zorvik_auth_navigation(1), 0);
  EXPECT_EQ(zorvik_auth_active(), 0);
}

}  // namespace
}  // namespace zorvik::auth_browser
