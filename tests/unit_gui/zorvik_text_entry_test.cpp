// The zorvik_text_ entry points over the process's one bridge, wired to the
// native HTTP registry's page-context probe. Both registries close for good,
// so this file is one scenario in order.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <glib.h>

#include "text_export/zorvik_text.h"
#include "transport/zorvik_http.h"

namespace {

const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";

// A request the bridge admits from any other thread: it expires soon, well
// inside the admission window.
std::string request() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return R"({"requestId":")" + kId +
         R"(","filename":"zorvik-reponse-2b8c2d1e-3b4a-4c5d-9e6f-7a8b9c0d1e2f.txt","mimeType":"text/plain;charset=utf-8","encoding":"utf-8","text":"x","byteLength":1,"expiresAt":)" +
         std::to_string(now.count() + 2000) + "}";
}

TEST(ZorvikTextEntry, FollowsThePageContextAndCloses) {
  const std::string text = request();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());

  // Before the app root page has loaded, nothing is served.
  EXPECT_EQ(zorvik_text_cancel(kId.c_str()), 0);
  EXPECT_EQ(zorvik_text_release(kId.c_str()), 0);

  ASSERT_EQ(zorvik_http_navigation(1), 1);
  zorvik_http_page(1, 1);
  zorvik_http_page(0, 1);
  ASSERT_EQ(zorvik_http_context_active(), 1);

  // This test runs on the process's initial thread, the one that runs the
  // save panel: a save here could never end, so it is refused at once,
  // without asking the main loop for a panel.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(zorvik_text_save(bytes, text.size()), nullptr);
  EXPECT_FALSE(g_main_context_pending(nullptr)) << "the save was admitted and asked for its panel";
  EXPECT_EQ(zorvik_text_save(nullptr, text.size()), nullptr);
  EXPECT_EQ(zorvik_text_cancel(nullptr), 0);
  EXPECT_EQ(zorvik_text_cancel("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"), 0);
  EXPECT_EQ(zorvik_text_cancel(kId.c_str()), 1) << "an id never seen becomes a tombstone";
  EXPECT_EQ(zorvik_text_release(kId.c_str()), 0) << "nothing to release";
  zorvik_text_free(nullptr);

  zorvik_text_close();
  EXPECT_EQ(zorvik_text_cancel("1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"), 0) << "closed for good";
  zorvik_text_close();
  EXPECT_EQ(zorvik_http_context_active(), 1) << "closing text export closes nothing else";
}

}  // namespace
