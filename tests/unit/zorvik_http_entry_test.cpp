// The zorvik_http_ entry points over the process-wide registry. The registry
// stays closed once closed, so this file is one scenario in order; the flag
// cases that close it run in forked children first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "transport/zh_registry.hpp"
#include "transport/zorvik_http.h"

namespace zorvik::transport {
namespace {

const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
const std::string kOtherId = "00000000-0000-4000-b000-000000000000";

// Death tests run first; each child starts from the parent's fresh registry.
TEST(ZorvikHttpEntryDeathTest, FlagsCountAsTrueOnlyWhenTheyEqualOne) {
  auto expect_child = [](auto body) { EXPECT_EXIT(std::exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), ""); };
  expect_child([] { return zorvik_http_navigation(2) == 0 && zorvik_http_context_closed() == 1; });
  expect_child([] { return zorvik_http_navigation(-1) == 0 && zorvik_http_context_closed() == 1; });
  expect_child([] {
    zorvik_http_page(2, 1);  // not a started load: a finished load in Fresh closes
    return zorvik_http_context_closed() == 1;
  });
  expect_child([] {
    zorvik_http_page(1, 2);  // not the root page
    return zorvik_http_context_closed() == 1;
  });
  expect_child([] {
    const bool road = zorvik_http_navigation(1) == 1;
    zorvik_http_page(1, 1);
    zorvik_http_page(0, 1);
    return road && zorvik_http_context_active() == 1 && zorvik_http_context_closed() == 0;
  });
  expect_child([] {
    zorvik_http_page(1, 1);  // Fresh -> Loading without a navigation
    zorvik_http_page(0, 1);
    return zorvik_http_context_active() == 1;
  });
}

TEST(ZorvikHttpEntry, OneProcessScenario) {
  // Before the first load finished nothing is served.
  EXPECT_EQ(zorvik_http_context_active(), 0);
  EXPECT_EQ(zorvik_http_context_closed(), 0);
  EXPECT_EQ(zorvik_http_cancel(kId.c_str()), 0);
  EXPECT_EQ(zorvik_http_release(kId.c_str()), 0);

  ASSERT_EQ(zorvik_http_navigation(1), 1);
  EXPECT_EQ(zorvik_http_context_active(), 0);
  zorvik_http_page(1, 1);
  EXPECT_EQ(zorvik_http_context_active(), 0);
  zorvik_http_page(0, 1);
  ASSERT_EQ(zorvik_http_context_active(), 1);
  EXPECT_EQ(zorvik_http_context_closed(), 0);

  // Cancel: the pointer, the byte length, then the identifier check.
  EXPECT_EQ(zorvik_http_cancel(nullptr), 0);
  EXPECT_EQ(zorvik_http_cancel(""), 0);
  EXPECT_EQ(zorvik_http_cancel(kId.substr(1).c_str()), 0);
  EXPECT_EQ(zorvik_http_cancel((kId + "0").c_str()), 0);
  EXPECT_EQ(zorvik_http_cancel("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"), 0);
  EXPECT_EQ(zorvik_http_cancel("0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f"), 0);
  EXPECT_EQ(zorvik_http_cancel("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e\xc3\xa9"), 0);  // 36 bytes, not an id
  EXPECT_EQ(zorvik_http_cancel("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e\xff\xfe"), 0);  // not UTF-8
  EXPECT_EQ(zorvik_http_cancel(kOtherId.c_str()), 1);  // unknown: a tombstone
  EXPECT_EQ(zorvik_http_cancel(kOtherId.c_str()), 1);
  {
    // The entry points and ZHShared() are one registry: the tombstone is there.
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    const auto tombstone = registry.find(guard, kOtherId);
    ASSERT_TRUE(tombstone);
    EXPECT_TRUE(tombstone->cancelled);
    EXPECT_FALSE(tombstone->in_flight);
  }

  // Release: only a finished, ready result, once.
  EXPECT_EQ(zorvik_http_release(nullptr), 0);
  EXPECT_EQ(zorvik_http_release(kOtherId.c_str()), 0);  // cancelled
  EXPECT_EQ(zorvik_http_release((kId + "\n").c_str()), 0);
  EXPECT_EQ(zorvik_http_release("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"), 0);
  {
    // The driver's side: admit, complete, finish under the lock.
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    const auto now = registry.now(guard);
    const auto entry = registry.admit(guard, kId, 30000, now.wall + 30000, now);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(registry.admit(guard, kOtherId, 30000, now.wall + 30000, registry.now(guard)));  // tombstone
    entry->done = true;
    entry->ready = true;
    registry.finish(guard, *entry, registry.now(guard).mono);
    EXPECT_TRUE(registry.release(guard, kId, /*consume=*/false));
  }
  EXPECT_EQ(zorvik_http_release(kId.c_str()), 1);
  EXPECT_EQ(zorvik_http_release(kId.c_str()), 0);

  zorvik_http_free(nullptr);
  zorvik_http_free(static_cast<char*>(std::malloc(16)));

  // A second navigation, even to the root page, closes for good.
  EXPECT_EQ(zorvik_http_navigation(1), 0);
  EXPECT_EQ(zorvik_http_context_closed(), 1);
  EXPECT_EQ(zorvik_http_context_active(), 0);
  zorvik_http_page(1, 1);
  zorvik_http_close();
  zorvik_http_close();
  EXPECT_EQ(zorvik_http_context_closed(), 1);
  EXPECT_EQ(zorvik_http_navigation(1), 0);
  EXPECT_EQ(zorvik_http_cancel(kId.c_str()), 0);
  EXPECT_EQ(zorvik_http_release(kId.c_str()), 0);
}

}  // namespace
}  // namespace zorvik::transport
