#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "tests/fakes/memory_keychain.hpp"
#include "vault/session_vault.hpp"

namespace zorvik::vault {
namespace {

using testing::MemoryKeychain;

// Many creations at once in one process: one key stored, every caller
// answered with it, while record writes run beside them.
TEST(SessionVaultConcurrent, CreationsAtOnceAnswerOneKey) {
  MemoryKeychain keychain;
  // A slow keychain widens the window between the first read and the add.
  keychain.on_call([](MemoryKeychain::Op) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  SessionVault vault(keychain);

  constexpr int kCallers = 8;
  std::latch start(kCallers + 1);
  std::vector<VaultResult<std::optional<LocalDataKey>>> answers(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = vault.local_data_key(i % 2 == 0);
    });
  }
  std::thread writer([&] {
    start.arrive_and_wait();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(vault.write(std::to_string(i)));
  });
  for (auto& caller : callers) caller.join();
  writer.join();

  const auto stored = keychain.stored({VaultItems{}.data_key_service, VaultItems{}.account, VaultItems{}.access_group});
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), kDataKeyLength);
  const LocalDataKey key = [&] {
    LocalDataKey k{};
    std::copy(stored->begin(), stored->end(), k.begin());
    return k;
  }();
  for (int i = 0; i < kCallers; ++i) {
    ASSERT_TRUE(answers[i]) << i;
    // A caller that did not ask to create may have come before the key.
    if (*answers[i]) {
      EXPECT_EQ(**answers[i], key) << i;
    } else {
      EXPECT_EQ(i % 2, 1) << i;
    }
  }
  const auto last = vault.read();
  ASSERT_TRUE(last && *last);
  EXPECT_EQ(**last, "19");
}

}  // namespace
}  // namespace zorvik::vault
