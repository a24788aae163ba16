/*
 * Tests the session vault commands and the local data key command against an in-memory keychain.
 * The process-wide HTTP page registry is walked through its whole life in this one test. Each
 * command first passes a gate on the calling window's labels and address and on the page context
 * being active. Any refusal or vault failure answers LOCAL_STORAGE_KEY_UNAVAILABLE, and the
 * keychain call counts show that refused calls never reach the keychain. The registry must see a
 * root navigation and then a started and a finished load before any command answers, and after the
 * close nothing answers again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "src/local_data_key.hpp"
#include "tests/fakes/memory_keychain.hpp"
#include "transport/zorvik_http.h"

namespace zorvik::vault_commands {
namespace {

using testing::MemoryKeychain;
using Op = MemoryKeychain::Op;

// The one error text that every refusal and every vault failure must give, so the page cannot tell
// a gate refusal from a keychain fault.
constexpr const char* kUnavailable = "LOCAL_STORAGE_KEY_UNAVAILABLE";

// Both the window label and the webview label are set to `label`, and the address defaults to the
// exact root page.
std::shared_ptr<shell::WindowState> window(const char* label, std::string url = "zorvk://localhost/") {
  auto state = std::make_shared<shell::WindowState>(label, label);
  state->set_current_url(std::move(url));
  return state;
}

// ASSERT_FALSE returns only from this helper, so the test goes on after a failure; the dump shows
// what answered instead.
void expect_unavailable(const CommandResult& result, const char* what) {
  ASSERT_FALSE(result) << what << ": " << result.value().dump();
  EXPECT_EQ(result.error(), kUnavailable) << what;
}

// The native HTTP registry is process-wide and closes for good: one test
// walks the page's life, from the first load to the teardown.
TEST(VaultCommands, AnswerThroughTheGateOnly) {
  MemoryKeychain keychain;
  SessionVault vault(keychain);
  const auto main = window("main");

  expect_unavailable(session_read(main, vault), "before the page has loaded");
  // The root navigation must be voted in first; then a started load (1, 1) and a finished load (0,
  // 1) of the root open the page context.
  ASSERT_EQ(zorvik_http_navigation(1), 1);
  zorvik_http_page(1, 1);
  zorvik_http_page(0, 1);
  ASSERT_EQ(zorvik_http_context_active(), 1);

  // The answers' shapes.
  EXPECT_EQ(session_read(main, vault), nlohmann::json(nullptr));
  EXPECT_EQ(session_write(main, vault, R"({"version":2})"), nlohmann::json(nullptr));
  EXPECT_EQ(session_read(main, vault), nlohmann::json(R"({"version":2})"));
  EXPECT_EQ(session_clear(main, vault), nlohmann::json(nullptr));
  EXPECT_EQ(session_read(main, vault), nlohmann::json(nullptr));
  // With no stored key and `false`, the answer is null. Passing `true` creates a 32-entry byte
  // array, and later calls with `false` give back that same array.
  EXPECT_EQ(local_data_key(main, vault, false), nlohmann::json(nullptr));
  const auto key = local_data_key(main, vault, true);
  ASSERT_TRUE(key && key->is_array() && key->size() == 32) << (key ? key->dump() : key.error());
  for (const auto& byte : *key) EXPECT_TRUE(byte.is_number_unsigned() && byte.get<unsigned>() <= 255);
  EXPECT_EQ(local_data_key(main, vault, false), *key);

  // The record limit, before the keychain.
  const std::string largest(16384, 'a');
  // A 16384-byte record is the largest taken; one byte more is refused before the keychain is
  // asked, so the call count stays unchanged.
  EXPECT_EQ(session_write(main, vault, largest), nlohmann::json(nullptr));
  auto calls = keychain.calls().size();
  expect_unavailable(session_write(main, vault, largest + "a"), "16385 bytes");
  EXPECT_EQ(keychain.calls().size(), calls);

  // Other windows and other pages never reach the keychain.
  const std::shared_ptr<shell::WindowState> refused[] = {
      window("main-2"), window("main", "zorvk://localhost/?"), window("main", "zorvk://localhost/index.html")};
  // Each refused window differs from main only by its label or by its address, even an empty query
  // or an explicit index file.
  for (const auto& other : refused) {
    expect_unavailable(session_read(other, vault), "read");
    expect_unavailable(session_write(other, vault, "x"), "write");
    expect_unavailable(session_clear(other, vault), "clear");
    expect_unavailable(local_data_key(other, vault, true), "key");
  }
  expect_unavailable(session_read(nullptr, vault), "no window");
  EXPECT_EQ(keychain.calls().size(), calls);

  // Every failure of the vault, an exception included, is the one text.
  keychain.answer_next(Op::Copy, platform::KeychainStatus::Unavailable);
  expect_unavailable(session_read(main, vault), "keychain unavailable");
  // A one-byte record where the vault reads makes reads and writes fail as malformed, while clear
  // still removes it and answers null.
  keychain.put({"fr.ulvozorvik.zudor.app-session-v1", "app-session-v1", "K4TP8VWN27.fr.ulvozorvik.zudor.app-session-v1"},
               {0xff});
  expect_unavailable(session_read(main, vault), "malformed record");
  expect_unavailable(session_write(main, vault, "x"), "write over a malformed record");
  EXPECT_EQ(session_clear(main, vault), nlohmann::json(nullptr));
  // An exception thrown inside the keychain during the job still ends in the same error text.
  keychain.on_call([](Op) { throw std::runtime_error("fault"); });
  expect_unavailable(session_read(main, vault), "the blocking job ended abnormally");

  // The gate again after the work: the page went elsewhere meanwhile, so
  // the write is done but not confirmed to the page.
  keychain.on_call([&](Op op) {
    // Moving the page away during the add makes the gate after the work refuse, yet the record is
    // stored, as the later read of "late" shows.
    if (op == Op::Add) main->set_current_url("zorvk://localhost/elsewhere");
  });
  expect_unavailable(session_write(main, vault, "late"), "page changed during the write");
  keychain.on_call(nullptr);
  main->set_current_url("zorvk://localhost/");
  EXPECT_EQ(session_read(main, vault), nlohmann::json("late"));

  // The close is permanent for the process, so every later call is refused without a keychain
  // call.
  zorvik_http_close();
  calls = keychain.calls().size();
  expect_unavailable(session_read(main, vault), "after the teardown");
  expect_unavailable(local_data_key(main, vault, false), "after the teardown");
  EXPECT_EQ(keychain.calls().size(), calls);
}

}  // namespace
}  // namespace zorvik::vault_commands
