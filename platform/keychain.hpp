#pragma once
// The device's secret store, as the vault sees it: generic-password items,
// each named by a service, an account and an access group, holding opaque
// bytes. The answers follow the keychain's own outcomes, so the vault's rules
// (add, then update on a duplicate; "not found" as an empty answer) stay in
// the vault and unit tests can script every outcome with an in-memory store.
//
//   platform::Keychain& store = platform::system_keychain();
//   const platform::KeychainItem item{"svc", "account", "TEAMID1234.svc"};
//   if (store.add(item, bytes) == platform::KeychainStatus::DuplicateItem) store.update(item, bytes);
//
// Every operation blocks and never asks the user anything: a store that is
// locked, missing, broken or too slow answers Unavailable, never ItemNotFound,
// so that an answer of "no item" can be trusted. Safe from any thread.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace zorvik::platform {

enum class KeychainStatus {
  Success,
  ItemNotFound,   // copy, update, remove: no item has these names
  DuplicateItem,  // add: an item with these names exists and was left unchanged
  Unavailable,    // locked, no store, a D-Bus failure, no answer in time
};

struct KeychainItem {
  std::string_view service;
  std::string_view account;
  std::string_view access_group;
};

class Keychain {
 public:
  // Sees the stored bytes while the store still holds them; called once, and
  // only when copy answers Success.
  using Reader = std::function<void(std::span<const std::uint8_t>)>;

  virtual ~Keychain() = default;

  virtual KeychainStatus copy(const KeychainItem& item, const Reader& read) = 0;
  // Stores a new item; an existing one is kept as it is (DuplicateItem).
  virtual KeychainStatus add(const KeychainItem& item, std::span<const std::uint8_t> bytes) = 0;
  // Replaces the bytes of an existing item.
  virtual KeychainStatus update(const KeychainItem& item, std::span<const std::uint8_t> bytes) = 0;
  virtual KeychainStatus remove(const KeychainItem& item) = 0;
};

// The user's keychain: the Secret Service of the session bus (libsecret).
Keychain& system_keychain();

}  // namespace zorvik::platform
