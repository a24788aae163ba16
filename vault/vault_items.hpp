#pragma once
// The names of the vault's two keychain items. Both share the account and
// the access group; the access group is the developer team identifier, a dot,
// and the session record's service. These texts stay as they are on every
// platform: they name items that already exist on users' devices.

#include <string_view>

namespace zorvik::vault {

struct VaultItems {
  std::string_view session_service = "fr.ulvozorvik.zudor.app-session-v1";
  std::string_view data_key_service = "fr.ulvozorvik.zudor.local-data-key-v1";
  std::string_view account = "app-session-v1";
  std::string_view access_group = "K4TP8VWN27.fr.ulvozorvik.zudor.app-session-v1";
};

// The form every operation checks before it touches the keychain: split at
// the first ".", a team identifier of 10 characters, then exactly the
// session record's service.
constexpr bool access_group_well_formed(const VaultItems& items) noexcept {
  constexpr std::size_t kTeamLength = 10;
  const auto dot = items.access_group.find('.');
  if (dot == std::string_view::npos) return false;
  return dot == kTeamLength && items.access_group.substr(dot + 1) == items.session_service;
}

static_assert(access_group_well_formed(VaultItems{}));

}  // namespace zorvik::vault
