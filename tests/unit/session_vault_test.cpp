/*
 * Checks SessionVault over an in-memory keychain. It covers the session record's write, read and
 * clear, and the record size limit, which is enforced before any keychain call. It also covers the
 * local data key, created once and then always read back, and how keychain failures and malformed
 * stored bytes map to VaultError values. Tests seed items directly with put, script a single
 * keychain answer with answer_next and hook each keychain operation with on_call. They then
 * inspect the stored bytes, the item count and the call log.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/fakes/memory_keychain.hpp"
#include "vault/session_vault.hpp"

namespace zorvik::vault {
namespace {

using platform::KeychainStatus;
using testing::MemoryKeychain;
using Op = MemoryKeychain::Op;
using Bytes = MemoryKeychain::Bytes;

// The record item and the key item share account and access group and differ only in service, so a
// record never lands on the key's item.
const VaultItems kItems;
const platform::KeychainItem kRecordItem{kItems.session_service, kItems.account, kItems.access_group};
const platform::KeychainItem kKeyItem{kItems.data_key_service, kItems.account, kItems.access_group};

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

using RecordAnswer = VaultResult<std::optional<std::string>>;
using KeyAnswer = VaultResult<std::optional<LocalDataKey>>;
// Answers are compared whole, so each expectation pins down one outcome: success with no item,
// success with a given text or key, or a particular error.
const RecordAnswer kNoRecord{std::nullopt};
const KeyAnswer kNoKey{std::nullopt};
RecordAnswer record(std::string text) { return RecordAnswer(std::optional(std::move(text))); }
KeyAnswer key_answer(const LocalDataKey& key) { return KeyAnswer(std::optional(key)); }

class SessionVaultTest : public ::testing::Test {
 protected:
  MemoryKeychain keychain;
  SessionVault vault{keychain};
};

TEST_F(SessionVaultTest, RecordIsWrittenReadAndCleared) {
  EXPECT_EQ(vault.read(), kNoRecord) << "no record yet";
  EXPECT_TRUE(vault.clear()) << "clearing an absent record succeeds";

  const std::string record_text = R"({"version":2,"clientId":"é"})";
  ASSERT_TRUE(vault.write(record_text));
  EXPECT_EQ(vault.read(), record(record_text));
  ASSERT_TRUE(vault.write("second")) << "an existing record is replaced";
  // Reading the keychain's bytes directly shows that the second write replaced the one item in
  // place.
  EXPECT_EQ(keychain.stored(kRecordItem), bytes_of("second"));

  ASSERT_TRUE(vault.write(""));
  EXPECT_EQ(vault.read(), record("")) << "an empty record is a text, not null";

  ASSERT_TRUE(vault.clear());
  EXPECT_EQ(vault.read(), kNoRecord);
  // An item count of zero shows that clear removed the item rather than storing an empty record.
  EXPECT_EQ(keychain.size(), 0u);
}

TEST_F(SessionVaultTest, RecordLimitIsCheckedBeforeTheKeychain) {
  // A record of exactly kRecordLimit characters is accepted and one more character fails with
  // TooLarge. The unchanged call count shows the check comes before any keychain call, and the old
  // record survives.
  const std::string largest(kRecordLimit, 'a');
  ASSERT_TRUE(vault.write(largest));
  EXPECT_EQ(vault.read(), record(largest));

  const auto calls = keychain.calls().size();
  EXPECT_EQ(vault.write(largest + "a"), std::unexpected(VaultError::TooLarge));
  EXPECT_EQ(keychain.calls().size(), calls) << "the keychain is not touched";
  EXPECT_EQ(vault.read(), record(largest));
}

// A stored record the vault cannot trust is never overwritten: it fails to
// read and blocks writes until a clear removes it.
TEST_F(SessionVaultTest, UnreadableRecordBlocksWritesUntilCleared) {
  // Each value is put straight into the keychain. The vault must refuse both read and write with
  // Malformed and leave the bytes untouched, after which clear followed by write recovers.
  const Bytes unreadable[] = {
      {'{', 0xC3, '}'},            // truncated UTF-8
      {0xED, 0xA0, 0x80},          // a surrogate
      Bytes(kRecordLimit + 1, 'a'),  // longer than any record (written by someone else)
  };
  for (const auto& stored : unreadable) {
    SCOPED_TRACE(stored.size());
    keychain.put(kRecordItem, stored);
    EXPECT_EQ(vault.read(), std::unexpected(VaultError::Malformed));
    EXPECT_EQ(vault.write("{}"), std::unexpected(VaultError::Malformed));
    EXPECT_EQ(keychain.stored(kRecordItem), stored) << "left as it was";
    ASSERT_TRUE(vault.clear());
    ASSERT_TRUE(vault.write("{}"));
    EXPECT_EQ(vault.read(), record("{}"));
  }
}

TEST_F(SessionVaultTest, KeyIsCreatedOnceAndReadBackEverAfter) {
  EXPECT_EQ(vault.local_data_key(false), kNoKey) << "no key, not asked to create";
  EXPECT_EQ(keychain.size(), 0u);

  const auto created = vault.local_data_key(true);
  ASSERT_TRUE(created && *created);
  const LocalDataKey key = **created;
  EXPECT_EQ(keychain.stored(kKeyItem), Bytes(key.begin(), key.end()));
  EXPECT_NE(key, LocalDataKey{}) << "random bytes";

  // Once a key exists the create flag no longer matters. A single item in the keychain shows that
  // no second key was added.
  for (const bool create : {false, true, false}) EXPECT_EQ(vault.local_data_key(create), key_answer(key));
  EXPECT_EQ(keychain.size(), 1u);

  SessionVault other(keychain);
  EXPECT_EQ(other.local_data_key(true), key_answer(key)) << "another vault reads the same key";
}

TEST_F(SessionVaultTest, KeyOfTheWrongLengthFailsEveryCallAndIsKept) {
  // Each wrong length fails whether or not creation is asked, and the stored bytes remain, so
  // asking to create never replaces a malformed key.
  for (const std::size_t length : {0u, 31u, 33u}) {
    const Bytes stored(length, 7);
    keychain.put(kKeyItem, stored);
    for (const bool create : {false, true}) {
      EXPECT_EQ(vault.local_data_key(create), std::unexpected(VaultError::Malformed)) << length << " " << create;
    }
    EXPECT_EQ(keychain.stored(kKeyItem), stored);
  }
}

// The answer is the key read back, so a key stored meanwhile by another
// process wins over the one made here.
TEST_F(SessionVaultTest, KeyStoredMeanwhileByAnotherWriterWins) {
  const Bytes theirs(kDataKeyLength, 0x5a);
  // The hook stores another writer's key when the vault's Add runs, so the add meets an item
  // already there. The answer equals theirs because the vault answers with what it reads back.
  keychain.on_call([&](Op op) {
    if (op == Op::Add) keychain.put(kKeyItem, theirs);
  });
  const auto answer = vault.local_data_key(true);
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(Bytes((*answer)->begin(), (*answer)->end()), theirs);
  EXPECT_EQ(keychain.stored(kKeyItem), theirs);
}

// A locked or unavailable keychain fails the operation; it never reads as
// "no item", and nothing is written after a failed step.
TEST_F(SessionVaultTest, KeychainFailuresFailTheOperation) {
  // Each case names the keychain operation made to fail, the status it answers with, and the vault
  // call expected to end as KeychainUnavailable.
  struct Case {
    const char* what;
    Op failing;
    KeychainStatus answer;
    std::function<bool(SessionVault&)> fails;
  };
  const auto unavailable = [](const auto& result) { return result == std::unexpected(VaultError::KeychainUnavailable); };
  const Case cases[] = {
      {"read", Op::Copy, KeychainStatus::Unavailable, [&](SessionVault& v) { return unavailable(v.read()); }},
      {"write: copy", Op::Copy, KeychainStatus::Unavailable, [&](SessionVault& v) { return unavailable(v.write("x")); }},
      {"write: add", Op::Add, KeychainStatus::Unavailable, [&](SessionVault& v) { return unavailable(v.write("x")); }},
      {"clear", Op::Remove, KeychainStatus::Unavailable, [&](SessionVault& v) { return unavailable(v.clear()); }},
      {"key: copy", Op::Copy, KeychainStatus::Unavailable,
       [&](SessionVault& v) { return unavailable(v.local_data_key(true)); }},
      {"key: add", Op::Add, KeychainStatus::Unavailable,
       [&](SessionVault& v) { return unavailable(v.local_data_key(true)); }},
      // An add that reports success but leaves nothing to read back.
      {"key: nothing read back", Op::Add, KeychainStatus::Success,
       [&](SessionVault& v) { return unavailable(v.local_data_key(true)); }},
      // An answer the keychain never gives for this call is not trusted either.
      {"key: odd copy answer", Op::Copy, KeychainStatus::DuplicateItem,
       [&](SessionVault& v) { return unavailable(v.local_data_key(false)); }},
  };
  // A fresh keychain per case keeps earlier cases out of the count. Zero items afterwards shows
  // that nothing was written after the failed step.
  for (const auto& c : cases) {
    MemoryKeychain store;
    SessionVault vault(store);
    store.answer_next(c.failing, c.answer);
    EXPECT_TRUE(c.fails(vault)) << c.what;
    EXPECT_EQ(store.size(), 0u) << c.what;
  }
}

// The record already exists, so this write goes through Update. That update failing leaves the old
// bytes in place.
TEST_F(SessionVaultTest, ExistingRecordIsUpdatedAndAFailedUpdateFails) {
  keychain.put(kRecordItem, bytes_of("old"));
  keychain.answer_next(Op::Update, KeychainStatus::Unavailable);
  EXPECT_EQ(vault.write("new"), std::unexpected(VaultError::KeychainUnavailable));
  EXPECT_EQ(keychain.stored(kRecordItem), bytes_of("old"));

  // Cleared by another window between the add and the update.
  ASSERT_TRUE(vault.clear());
  // After the clear, the write first tries Add. Answering DuplicateItem sends it on to update an
  // item that no longer exists, which fails as KeychainUnavailable.
  keychain.answer_next(Op::Add, KeychainStatus::DuplicateItem);
  EXPECT_EQ(vault.write("new"), std::unexpected(VaultError::KeychainUnavailable)) << "update of a vanished item";
}

// Each malformed access group makes all four operations fail with KeychainUnavailable. The empty
// call log shows the group's form is checked before the keychain is touched.
TEST(SessionVaultAccessGroup, AWrongFormFailsEveryOperationBeforeTheKeychain) {
  const std::string_view wrong[] = {
      "",
      "K4TP8VWN27",
      "K4TP8VWN2.fr.ulvozorvik.zudor.app-session-v1",    // 9 characters
      "K4TP8VWN277.fr.ulvozorvik.zudor.app-session-v1",  // 11 characters
      "K4TP8VWN27.fr.ulvozorvik.zudor.app-session-v2",
      "K4TP8VWN27.fr.ulvozorvik.zudor.app-session-v1.",
      "K4TP8VWN27fr.ulvozorvik.zudor.app-session-v1",
  };
  for (const auto group : wrong) {
    MemoryKeychain keychain;
    VaultItems items;
    items.access_group = group;
    SessionVault vault(keychain, items);
    const auto unavailable = std::unexpected(VaultError::KeychainUnavailable);
    EXPECT_EQ(vault.read(), unavailable) << group;
    EXPECT_EQ(vault.write("x"), unavailable) << group;
    EXPECT_EQ(vault.clear(), unavailable) << group;
    EXPECT_EQ(vault.local_data_key(true), unavailable) << group;
    EXPECT_TRUE(keychain.calls().empty()) << group;
  }
}

// A key call that ends by an exception leaves the key's lock unusable: every
// later key call fails, while the record operations go on.
TEST_F(SessionVaultTest, KeyCallEndingAbnormallyBreaksTheKeyLock) {
  // Copy throws, so the first key call ends by that exception. After the hook is removed both key
  // calls still fail, while a record write still succeeds.
  keychain.on_call([](Op op) {
    if (op == Op::Copy) throw std::runtime_error("keychain fault");
  });
  EXPECT_THROW((void)vault.local_data_key(true), std::runtime_error);
  keychain.on_call(nullptr);
  EXPECT_EQ(vault.local_data_key(false), std::unexpected(VaultError::KeychainUnavailable));
  EXPECT_EQ(vault.local_data_key(true), std::unexpected(VaultError::KeychainUnavailable));
  EXPECT_EQ(keychain.size(), 0u);
  EXPECT_TRUE(vault.write("x"));
}

}  // namespace
}  // namespace zorvik::vault
