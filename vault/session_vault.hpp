#pragma once
// The keychain vault: the two values the page keeps outside the web view's
// storage, so that they survive restarts.
//   - the session record: a text of at most 16384 bytes of UTF-8, written
//     and read back opaquely (the page defines and checks its content);
//   - the local data key: 32 random bytes, made once when asked and absent,
//     never replaced or removed here.
//
//   auto& vault = vault::session_vault();
//   if (auto key = vault.local_data_key(true); key && *key) use(**key);
//
// Every operation blocks (run it on the blocking pool) and keeps no state in
// memory: the keychain items are the state. The buffers in which the vault
// examines stored records and the key it generates are wiped before release;
// the texts and keys it answers are not. An item that cannot be read as
// expected is never overwritten implicitly: a record that is not UTF-8 blocks
// writes until cleared, and a key of the wrong length fails every key call.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/keychain.hpp"
#include "vault/sensitive_bytes.hpp"
#include "vault/vault_items.hpp"

namespace zorvik::vault {

enum class VaultError {
  TooLarge,             // a value to write is longer than the record limit
  Malformed,            // a stored item is too long, not UTF-8 (record) or not 32 bytes (key)
  KeychainUnavailable,  // the keychain refused or failed, the random source failed, the access
                        // group has the wrong form, or the data-key lock is unusable
};

// Longest session record, and longest stored item the vault reads at all.
inline constexpr std::size_t kRecordLimit = 16384;
inline constexpr std::size_t kDataKeyLength = 32;

using LocalDataKey = std::array<std::uint8_t, kDataKeyLength>;

template <typename T>
using VaultResult = std::expected<T, VaultError>;

// The binding of one keychain item, with the answers of the store turned
// into the vault's own.
class Keychain {
 public:
  Keychain(platform::Keychain& store, std::string_view service, const VaultItems& items) noexcept
      : store_(store), item_{service, items.account, items.access_group} {}

  // Nothing, or a copy of the item's bytes; a stored item longer than the
  // record limit is Malformed before anything is copied.
  VaultResult<std::optional<SensitiveBytes>> copy() const;
  // Removing an absent item succeeds.
  VaultResult<void> remove() const;
  // Adds the item, or replaces the bytes of the one that exists.
  VaultResult<void> upsert(std::span<const std::uint8_t> bytes) const;
  // Adds the item; an existing one is kept unchanged and that is success.
  VaultResult<void> add_if_absent(std::span<const std::uint8_t> bytes) const;

 private:
  platform::Keychain& store_;
  const platform::KeychainItem item_;
};

class SessionVault {
 public:
  explicit SessionVault(platform::Keychain& store, VaultItems items = {}) noexcept : store_(store), items_(items) {}
  SessionVault(const SessionVault&) = delete;
  SessionVault& operator=(const SessionVault&) = delete;

  // The stored record, or nothing.
  VaultResult<std::optional<std::string>> read();
  VaultResult<void> write(std::string_view text);
  // Removing an absent record succeeds.
  VaultResult<void> clear();
  // A write or a clear of the record is under way: quitting waits for it,
  // as a record cut short would leave the old one (a refresh token the
  // service no longer honours) in the keychain.
  bool changing() const noexcept { return changes_.load() > 0; }
  // The stored key; with `create`, one is made when none is stored. The
  // answer is always the key read back from the keychain: when another
  // writer stored one first, that one wins. Serialised by the vault's lock,
  // so two creations in this process cannot store two keys.
  VaultResult<std::optional<LocalDataKey>> local_data_key(bool create);

 private:
  VaultResult<std::optional<LocalDataKey>> read_or_create_key(bool create);
  VaultResult<void> write_record(std::string_view text);
  Keychain session_item() const noexcept { return Keychain(store_, items_.session_service, items_); }
  Keychain data_key_item() const noexcept { return Keychain(store_, items_.data_key_service, items_); }

  platform::Keychain& store_;
  const VaultItems items_;
  // Held around the key's read-or-create. A holder that ended by an
  // exception leaves it unusable: every later key call fails.
  std::mutex key_lock_;
  bool key_lock_broken_ = false;
  std::atomic<int> changes_{0};  // writes and clears of the record under way
};

// The process's one vault, over the system keychain.
SessionVault& session_vault();

}  // namespace zorvik::vault
