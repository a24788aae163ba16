/*
 * Tests the packaged-context Guard, which decides whether a web view's navigations and page loads
 * may keep the native bridges open. The guard acts only for the view whose window and webview
 * labels are both "main". It reports each navigation, with a root flag, to the HTTP and the
 * sign-in registries, asking both even when the first refuses. It reports each page load to both
 * and then asks whether either has closed. Any refusal or closed registry tears every bridge down
 * in one order: HTTP, sign-in, citations, text, files. The fakes log each call into a global list,
 * so the tests compare exact call sequences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dossier_files/zorvik_files.h"
#include "signin/zorvik_auth.h"
#include "text_export/zorvik_text.h"
#include "transport/zorvik_http.h"
#include "src/packaged_context.hpp"

namespace zorvik::packaged_context {
namespace {

// Fake bridges recording every call, in order, with scripted answers.
std::vector<std::string> g_calls;
// Scripted answers: a vote of 1 accepts a navigation and a closed flag of 1 reports a closed
// registry. SetUp resets them for each test.
std::int32_t g_http_vote = 1;
std::int32_t g_auth_vote = 1;
std::int32_t g_http_closed = 0;
std::int32_t g_auth_closed = 0;

BridgeEntryPoints fake_bridges() {
  BridgeEntryPoints b;
  // The entry points are plain function pointers, as the comparison with &zorvik_files_close
  // shows, so the lambdas capture nothing and reach their answers through globals.
  b.http_navigation = [](std::int32_t root) { g_calls.push_back("http_nav " + std::to_string(root)); return g_http_vote; };
  b.auth_navigation = [](std::int32_t root) { g_calls.push_back("auth_nav " + std::to_string(root)); return g_auth_vote; };
  // The two numbers are joined without a separator: "http_page 11" means started 1 and root 1, and
  // "00" means a finished load off the root.
  b.http_page = [](std::int32_t s, std::int32_t r) { g_calls.push_back("http_page " + std::to_string(s) + std::to_string(r)); };
  b.auth_page = [](std::int32_t s, std::int32_t r) { g_calls.push_back("auth_page " + std::to_string(s) + std::to_string(r)); };
  b.http_closed = [] { g_calls.push_back("http_closed?"); return g_http_closed; };
  b.auth_closed = [] { g_calls.push_back("auth_closed?"); return g_auth_closed; };
  b.http_close = [] { g_calls.push_back("close http"); };
  b.auth_close = [] { g_calls.push_back("close auth"); };
  b.text_close = [] { g_calls.push_back("close text"); };
  b.files_close = [] { g_calls.push_back("close files"); };
  return b;
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_http_vote = g_auth_vote = 1;
    g_http_closed = g_auth_closed = 0;
  }
  BridgeEntryPoints bridges = fake_bridges();
  // The guard's second argument is the citations close, which runs third in every teardown,
  // between sign-in and text.
  Guard guard{bridges, [] { g_calls.push_back("close citations"); }};
  const shell::WebViewInfo main{"main", "main"};
};

// The exact order every teardown must follow.
const std::vector<std::string> kTeardown = {"close http", "close auth", "close citations", "close text",
                                            "close files"};

TEST(RootPage, OnlyTheExactRootOfTheMainView) {
  const shell::WebViewInfo main{"main", "main"};
  struct Case {
    shell::WebViewInfo view;
    const char* url;
    bool root;
  };
  // The root means scheme zorvk, host localhost in lowercase, no port, a path that is empty or
  // "/", and no query or fragment, even an empty one; the view must also be main/main.
  const Case cases[] = {
      {main, "zorvk://localhost", true},
      {main, "zorvk://localhost/", true},
      {main, "zorvk://localhost/?", false},
      {main, "zorvk://localhost/#", false},
      {main, "zorvk://localhost?", false},
      {main, "zorvk://localhost/index.html", false},
      {main, "zorvk://localhost//", false},
      {main, "zorvk://Localhost/", false},
      {main, "zorvk://localhost:1/", false},
      {main, "zorvkx://localhost/", false},
      {main, "https://localhost/", false},
      {main, "", false},
      {{"Main", "main"}, "zorvk://localhost/", false},
      {{"main", "main-2"}, "zorvk://localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_root_page(c.view, c.url), c.root) << c.view.window_label << "/" << c.view.webview_label << " " << c.url;
  }
}

TEST_F(GuardTest, FirstNavigationToTheRootIsPutToBothVotes) {
  EXPECT_TRUE(guard.on_navigation(main, "zorvk://localhost/"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"http_nav 1", "auth_nav 1"}));
}

TEST_F(GuardTest, RefusalOfEitherRegistryTearsEverythingDownInOrder) {
  g_http_vote = 0;  // the sign-in registry is still asked
  // The "?" makes the root flag 0, and both registries are still asked before the teardown.
  EXPECT_FALSE(guard.on_navigation(main, "zorvk://localhost/?"));
  std::vector<std::string> want = {"http_nav 0", "auth_nav 0"};
  want.insert(want.end(), kTeardown.begin(), kTeardown.end());
  EXPECT_EQ(g_calls, want);

  g_calls.clear();
  g_http_vote = 1;
  g_auth_vote = 0;
  // The exact root is voted yes by HTTP but no by sign-in, and that alone tears everything down.
  EXPECT_FALSE(guard.on_navigation(main, "zorvk://localhost/"));
  want = {"http_nav 1", "auth_nav 1"};
  want.insert(want.end(), kTeardown.begin(), kTeardown.end());
  EXPECT_EQ(g_calls, want);
}

TEST_F(GuardTest, OtherViewsNeverNavigateAndNeverTearDown) {
  // Each view differs from main/main by case or by one of its two labels; none may reach any
  // bridge.
  for (const shell::WebViewInfo view : {shell::WebViewInfo{"main-2", "main-2"}, shell::WebViewInfo{"Main", "Main"},
                                        shell::WebViewInfo{"main", "other"}, shell::WebViewInfo{"other", "main"}}) {
    EXPECT_FALSE(guard.on_navigation(view, "zorvk://localhost/"));
    guard.on_page_load(view, shell::PageLoad::Started, "zorvk://localhost/");
  }
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(GuardTest, PageLoadsReportToBothThenTearDownWhenEitherIsClosed) {
  guard.on_page_load(main, shell::PageLoad::Started, "zorvk://localhost/");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"http_page 11", "auth_page 11", "http_closed?", "auth_closed?"}));

  g_calls.clear();
  g_http_closed = 1;  // the sign-in flag is then not asked
  // The closed checks stop at the first closed registry, so sign-in is not asked here; "00" shows
  // a finished load off the root.
  guard.on_page_load(main, shell::PageLoad::Finished, "zorvk://localhost/index.html");
  std::vector<std::string> want = {"http_page 00", "auth_page 00", "http_closed?"};
  want.insert(want.end(), kTeardown.begin(), kTeardown.end());
  EXPECT_EQ(g_calls, want);

  g_calls.clear();
  g_http_closed = 0;
  g_auth_closed = 1;
  guard.on_page_load(main, shell::PageLoad::Finished, "zorvk://localhost");
  want = {"http_page 01", "auth_page 01", "http_closed?", "auth_closed?"};
  want.insert(want.end(), kTeardown.begin(), kTeardown.end());
  EXPECT_EQ(g_calls, want);
}

// With no entry points set, navigation is accepted and loads do nothing. The citations close still
// runs, but only on an explicit close.
TEST(GuardSeams, AbsentBridgesVoteYesAndHaveNothingToClose) {
  BridgeEntryPoints none;
  bool citations_closed = false;
  Guard guard(none, [&] { citations_closed = true; });
  EXPECT_TRUE(guard.on_navigation({"main", "main"}, "zorvk://localhost/"));
  guard.on_page_load({"main", "main"}, shell::PageLoad::Started, "zorvk://localhost/");
  EXPECT_FALSE(citations_closed);
  guard.close_native_bridges();
  EXPECT_TRUE(citations_closed);
}

// The program's own bridges, torn down the way the program does it: each one
// that can be asked afterwards says it is closed. The text bridge answers
// only while the transport's page context is active, so it is asked after a
// teardown that leaves the transport out; the transport's own close comes
// last. (The files bridge cannot be asked through its entry points; its
// close is the one wired in.)
TEST(GuardSeams, TheProgramsTeardownClosesEveryBridge) {
  // These are the real bridges: the transport page context is opened by a started and then a
  // finished root load.
  zorvik_http_page(1, 1);
  zorvik_http_page(0, 1);
  ASSERT_EQ(zorvik_http_context_active(), 1);
  ASSERT_EQ(zorvik_auth_closed(), 0);
  ASSERT_EQ(zorvik_text_cancel("2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"), 1) << "the text bridge is open";

  // The HTTP close is left out so the transport's context stays active, which the text bridge
  // needs in order to answer whether it is closed.
  BridgeEntryPoints all_but_http = native_bridges();
  all_but_http.http_close = nullptr;
  bool citations_closed = false;
  Guard(all_but_http, [&] { citations_closed = true; }).close_native_bridges();
  EXPECT_EQ(zorvik_http_context_active(), 1);
  EXPECT_EQ(zorvik_auth_closed(), 1);
  EXPECT_EQ(zorvik_text_cancel("3f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"), 0) << "the text bridge is closed";
  EXPECT_TRUE(citations_closed);
  EXPECT_EQ(native_bridges().files_close, &zorvik_files_close);

  // The full teardown then closes the transport too, leaving its context closed and no longer
  // active.
  Guard(native_bridges(), [] {}).close_native_bridges();
  EXPECT_EQ(zorvik_http_context_closed(), 1);
  EXPECT_EQ(zorvik_http_context_active(), 0);
}

}  // namespace
}  // namespace zorvik::packaged_context
