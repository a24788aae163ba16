// The zorvik_files_ entry points over the process's one bridge: the main
// thread is the process's initial thread, which runs this test and turns the
// GLib main context while other threads wait on it. The bridge closes for
// good, so this file is one scenario in order.

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "dossier_files/zorvik_files.h"

namespace {

const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";

std::string list_request() {
  return R"({"requestId":")" + kId +
         R"(","sessionId":"1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f","documentId":"2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",)"
         R"("bearer":"zvk_at_)" +
         std::string(43, 'A') + R"(","expiresAt":9007199254740991,"timeoutMs":30000,)"
                                R"("dossierId":"3f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"})";
}

// Runs `call` on another thread while this one turns the main context.
template <typename Call>
auto off_main(Call call) {
  std::atomic<bool> done{false};
  decltype(call()) result{};
  std::thread thread([&] {
    result = call();
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  thread.join();
  return result;
}

char* request(const std::string& text, std::int64_t length, std::int32_t code) {
  return zorvik_files_request(reinterpret_cast<const uint8_t*>(text.data()), static_cast<intptr_t>(length), code);
}

TEST(ZorvikFilesEntry, RefusesWhatCannotRunAndClosesForGood) {
  const std::string text = list_request();
  // The call waits for the main thread, so there it is refused at once.
  EXPECT_EQ(request(text, text.size(), ZORVIK_FILES_LIST), nullptr);

  struct Case {
    const char* what;
    std::string text;
    std::int64_t length;
    std::int32_t code;
  };
  const Case refused[] = {
      {"no page served yet", text, static_cast<std::int64_t>(text.size()), ZORVIK_FILES_LIST},
      {"no bytes", text, 0, ZORVIK_FILES_LIST},
      {"a negative length", text, -1, ZORVIK_FILES_LIST},
      {"over 32768 bytes", text + std::string(32768, ' '), static_cast<std::int64_t>(text.size()) + 32768,
       ZORVIK_FILES_LIST},
      {"code 1", text, static_cast<std::int64_t>(text.size()), 1},
      {"the keys of another operation", text, static_cast<std::int64_t>(text.size()), ZORVIK_FILES_FETCH},
      {"not JSON", "{\"requestId\"", 12, ZORVIK_FILES_LIST},
      {"not an object", "[]", 2, ZORVIK_FILES_LIST},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(off_main([&] { return request(c.text, c.length, c.code); }), nullptr) << c.what;
  }
  EXPECT_EQ(off_main([] { return zorvik_files_request(nullptr, 10, ZORVIK_FILES_LIST); }), nullptr);

  // Cancels and session closes take well-formed ids, on any thread.
  EXPECT_EQ(zorvik_files_cancel(nullptr), 0);
  EXPECT_EQ(zorvik_files_cancel("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"), 0);
  EXPECT_EQ(zorvik_files_cancel((kId + "\n").c_str()), 0);
  EXPECT_EQ(zorvik_files_cancel(kId.c_str()), 1) << "an id never seen is burnt";
  EXPECT_EQ(off_main([] { return zorvik_files_cancel("4f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"); }), 1);
  EXPECT_EQ(zorvik_files_close_session("bad"), 0);
  EXPECT_EQ(off_main([] { return zorvik_files_close_session("5f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"); }), 1);
  EXPECT_EQ(off_main([] { return zorvik_files_release(kId.c_str()); }), 0) << "nothing to release";
  EXPECT_EQ(zorvik_files_release(nullptr), 0);
  zorvik_files_free(nullptr);

  // The teardown may come more than once, from the main thread or not.
  zorvik_files_close();
  off_main([] {
    zorvik_files_close();
    return 0;
  });
  EXPECT_EQ(zorvik_files_release(kId.c_str()), 0);
  EXPECT_EQ(zorvik_files_close_session("6f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"), 1) << "a closed bridge ignores it";
}

}  // namespace
