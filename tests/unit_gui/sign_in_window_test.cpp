// Where the sign-in window stops: the navigations that reach the callback
// (never loaded, their address is the result) and those that do not; and
// the host its title bar shows.

#include <gtest/gtest.h>

#include "platform/shell/sign_in_window.hpp"

namespace zorvik::shell {
namespace {

TEST(SignInWindow, ReachesTheCallbackOnlyAtItsHostAndPath) {
  const SignInCallback callback{"api.zorvik.example", "/app/oauth/callback"};
  struct Case {
    const char* uri;
    bool reaches;
  };
  const Case cases[] = {
      {"https://api.zorvik.example/app/oauth/callback?code=abc&state=s&iss=x", true},
      {"https://api.zorvik.example/app/oauth/callback", true},
      {"https://api.zorvik.example/app/oauth/callback#frag", true},      // judged by the callback rule, never loaded
      {"https://api.zorvik.example:8443/app/oauth/callback?code=a", true},  // likewise
      {"https://API.Zorvik.example/app/oauth/callback?code=a", true},
      {"https://user@api.zorvik.example/app/oauth/callback?code=a", true},
      {"https://api.zorvik.example/app/oauth/%63allback?code=a", true},
      {"http://api.zorvik.example/app/oauth/callback?code=a", false},
      {"https://api.zorvik.example/app/oauth/callback/?code=a", false},
      {"https://api.zorvik.example/app/oauth/Callback?code=a", false},
      {"https://api.zorvik.example/v1/app/oauth/authorize?state=s", false},
      {"https://other.zorvik.example/app/oauth/callback?code=a", false},
      {"https://api.zorvik.example.evil/app/oauth/callback?code=a", false},
      {"zorvk://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reaches_callback(c.uri, callback), c.reaches) << c.uri;
}

TEST(SignInWindow, ShowsTheHostOfThePage) {
  EXPECT_EQ(displayed_host("https://api.zorvik.example/v1/app/oauth/authorize?x=1"), "api.zorvik.example");
  EXPECT_EQ(displayed_host("https://login.example.org:8443/a"), "login.example.org");
  EXPECT_EQ(displayed_host("about:blank"), "");
  EXPECT_EQ(displayed_host(""), "");
}

}  // namespace
}  // namespace zorvik::shell
