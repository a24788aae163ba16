/*
 * Tests the native HTTP gate `local` and the `cancel` command against the process-wide page
 * registry, in one test because the registry closes for good. `local` succeeds only after a root
 * navigation and a finished load, and only for a window and webview both labelled "main" at the
 * exact root address, with or without the trailing slash. Every refusal carries
 * NATIVE_HTTP_UNAVAILABLE. `cancel` also checks the form of the id.
 */
#include <gtest/gtest.h>

#include <memory>

#include "src/native_http.hpp"
#include "transport/zorvik_http.h"

namespace zorvik::native_http {
namespace {

shell::WindowRef window(const char* window_label, const char* webview_label, std::optional<std::string> url) {
  auto state = std::make_shared<shell::WindowState>(window_label, webview_label);
  state->set_current_url(std::move(url));
  return state;
}

// The registry is process-wide and closes for good: one test walks its life.
TEST(PageContextGate, FollowsTheRegistryAndThePageAddress) {
  const auto main = window("main", "main", "zorvk://localhost/");
  EXPECT_FALSE(local(main)) << "before the first load has finished";

  ASSERT_EQ(zorvik_http_navigation(1), 1);
  zorvik_http_page(1, 1);
  // A load that has started but not finished leaves the context inactive, so the gate still
  // refuses.
  EXPECT_FALSE(local(main)) << "while loading";
  zorvik_http_page(0, 1);
  ASSERT_EQ(zorvik_http_context_active(), 1);

  EXPECT_TRUE(local(main));
  EXPECT_TRUE(local(window("main", "main", "zorvk://localhost")));
  struct Case {
    const char* window_label;
    const char* webview_label;
    std::optional<std::string> url;
  };
  const Case refused[] = {
      {"main", "main", std::nullopt},
      {"main", "main", "zorvk://localhost/?"},
      {"main", "main", "zorvk://localhost/#x"},
      {"main", "main", "zorvk://localhost/index.html"},
      {"main", "main", "zorvk://localhost//"},
      {"main", "main", "https://api.zorvik.example/"},
      {"Main", "main", "zorvk://localhost/"},
      {"main", "main-2", "zorvk://localhost/"},
  };
  for (const auto& c : refused) {
    const auto result = local(window(c.window_label, c.webview_label, c.url));
    ASSERT_FALSE(result) << c.window_label << " " << c.url.value_or("(none)");
    EXPECT_EQ(result.error(), "NATIVE_HTTP_UNAVAILABLE");
  }
  EXPECT_FALSE(local(nullptr));

  // Cancel of a valid unknown id passes the gate; malformed ids do not.
  EXPECT_TRUE(cancel(main, "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"));
  // Uppercase hex and a NUL in the last place are both refused, though each is 36 characters long.
  EXPECT_FALSE(cancel(main, "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"));
  EXPECT_FALSE(cancel(main, std::string("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2\0", 36)));
  EXPECT_FALSE(cancel(window("main-2", "main-2", "zorvk://localhost/"), "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"));

  // After the close, even a well-formed id from the main window is refused.
  zorvik_http_close();
  EXPECT_FALSE(local(main)) << "after the teardown";
  EXPECT_FALSE(cancel(main, "2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"));
}

}  // namespace
}  // namespace zorvik::native_http
