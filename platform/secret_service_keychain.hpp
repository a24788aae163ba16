#pragma once
// The keychain over the Secret Service of the session bus (libsecret), in
// place of the system keychain of the original platform.
//
// Items live in the default collection under one fixed schema whose
// attributes carry the item's service, account and access group; they are
// searched for in every collection. Each operation opens its own connection
// to the service, is bounded in time, and refuses to prompt:
//   - no default collection, or a locked one: Unavailable (a collection is
//     never created and never unlocked here);
//   - a matching item that is locked: Unavailable;
//   - no service on the bus, a D-Bus error, no answer within the bound:
//     Unavailable.
// So ItemNotFound means the unlocked default collection was searched and no
// item matched. The service has no atomic "add if absent": add holds a lock
// file of the user (in the runtime folder) around its search and creation,
// so two processes adding the same item end with one. Should two items match
// anyway (written by another program), every operation takes the oldest.

#include <chrono>
#include <string>

#include "platform/keychain.hpp"

namespace zorvik::platform {

class SecretServiceKeychain final : public Keychain {
 public:
  // A local daemon answers within milliseconds; a bound of seconds only
  // catches one that hangs.
  static constexpr std::chrono::milliseconds kDefaultBound{5000};

  explicit SecretServiceKeychain(std::chrono::milliseconds bound = kDefaultBound);

  KeychainStatus copy(const KeychainItem& item, const Reader& read) override;
  KeychainStatus add(const KeychainItem& item, std::span<const std::uint8_t> bytes) override;
  KeychainStatus update(const KeychainItem& item, std::span<const std::uint8_t> bytes) override;
  KeychainStatus remove(const KeychainItem& item) override;

  // The fixed schema's name and attribute names, as other tools see them.
  static constexpr const char* kSchemaName = "fr.ulvozorvik.zudor.keychain-item";
  static constexpr const char* kServiceAttribute = "service";
  static constexpr const char* kAccountAttribute = "account";
  static constexpr const char* kAccessGroupAttribute = "access-group";

 private:
  const std::chrono::milliseconds bound_;
  const std::string add_lock_path_;
};

}  // namespace zorvik::platform
