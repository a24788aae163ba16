#pragma once
// The vault's commands: zorvik_session_read, zorvik_session_write,
// zorvik_session_clear and zorvik_local_data_key. Each applies the
// page-context gate, runs its vault operation on the blocking pool, applies
// the gate again and answers; every failure is "LOCAL_STORAGE_KEY_UNAVAILABLE".
// The command bodies (src/command_bodies.hpp) call these with the process's
// vault; tests hand them a vault over an in-memory keychain.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/window_ref.hpp"
#include "vault/session_vault.hpp"

namespace zorvik::vault_commands {

using vault::SessionVault;
using CommandResult = std::expected<nlohmann::json, std::string>;

// The stored record as a JSON string, or null.
CommandResult session_read(const shell::WindowRef& window, SessionVault& vault);
// null; a value longer than 16384 bytes fails before the keychain is touched.
CommandResult session_write(const shell::WindowRef& window, SessionVault& vault, std::string value);
// null.
CommandResult session_clear(const shell::WindowRef& window, SessionVault& vault);
// null, or the key as an array of 32 integers from 0 to 255.
CommandResult local_data_key(const shell::WindowRef& window, SessionVault& vault, bool create);

}  // namespace zorvik::vault_commands
