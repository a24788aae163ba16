/*
 * Runs the vault commands: reading, writing and clearing the stored session record, and fetching
 * or creating the local data key. Each operation goes through run or finish. Those apply the
 * native_http::local gate, hand the vault work to blocking_step with the gate as its second check,
 * and turn any failure into the local-storage-key text. The bodies at the end pass the process's
 * vault from vault::session_vault.
 */
#include "src/local_data_key.hpp"

#include <utility>

#include "src/blocking_step.hpp"
#include "src/command_bodies.hpp"
#include "src/feature_errors.hpp"
#include "src/native_http.hpp"

namespace zorvik::vault_commands {
namespace {

std::unexpected<std::string> unavailable() { return std::unexpected(std::string(errors::kLocalStorageKey)); }

// The second half of every vault command, once its gate has passed: the
// operation on the blocking pool, then the gate again (the page may have
// navigated while the keychain was busy). `operation` answers the command's
// JSON value, or nothing for any failure of the vault.
template <typename Operation>
CommandResult finish(const shell::WindowRef& window, Operation operation) {
  // The vault is captured by reference in each operation, so it must outlive the blocking step.
  auto value = commands::blocking_step(std::move(operation), [&] { return native_http::local(window); });
  if (!value) return unavailable();
  return std::move(*value);
}

template <typename Operation>
CommandResult run(const shell::WindowRef& window, Operation operation) {
  if (!native_http::local(window)) return unavailable();
  return finish(window, std::move(operation));
}

}  // namespace

CommandResult session_read(const shell::WindowRef& window, SessionVault& vault) {
  return run(window, [&vault]() -> std::optional<nlohmann::json> {
    auto record = vault.read();
    if (!record) return std::nullopt;
    // An empty outer result is a vault failure; a present but empty inner one means nothing is
    // stored, answered as null.
    if (!*record) return nlohmann::json(nullptr);
    return nlohmann::json(std::move(**record));
  });
}

CommandResult session_write(const shell::WindowRef& window, SessionVault& vault, std::string value) {
  if (!native_http::local(window)) return unavailable();
  // The size check comes before the blocking pool, so an oversized value never reaches the
  // keychain.
  if (value.size() > vault::kRecordLimit) return unavailable();
  // The value is moved into the operation, which then owns its copy.
  return finish(window, [&vault, value = std::move(value)]() -> std::optional<nlohmann::json> {
    if (!vault.write(value)) return std::nullopt;
    return nlohmann::json(nullptr);
  });
}

CommandResult session_clear(const shell::WindowRef& window, SessionVault& vault) {
  return run(window, [&vault]() -> std::optional<nlohmann::json> {
    if (!vault.clear()) return std::nullopt;
    return nlohmann::json(nullptr);
  });
}

CommandResult local_data_key(const shell::WindowRef& window, SessionVault& vault, bool create) {
  return run(window, [&vault, create]() -> std::optional<nlohmann::json> {
    auto key = vault.local_data_key(create);
    if (!key) return std::nullopt;
    if (!*key) return nlohmann::json(nullptr);
    nlohmann::json bytes = nlohmann::json::array();
    // Each byte becomes a JSON integer, so the bytes 0x00 and 0xFF appear as 0 and 255.
    for (const std::uint8_t byte : **key) bytes.push_back(byte);
    return bytes;
  });
}

}  // namespace zorvik::vault_commands

namespace zorvik::commands::bodies {

Outcome zorvik_session_read(Call& call) {
  return vault_commands::session_read(call.window, vault::session_vault());
}

Outcome zorvik_session_write(Call& call) {
  auto value = call.args.text("value");
  if (!value) return std::unexpected(std::move(value.error()));
  return vault_commands::session_write(call.window, vault::session_vault(), std::move(*value));
}

Outcome zorvik_session_clear(Call& call) {
  return vault_commands::session_clear(call.window, vault::session_vault());
}

Outcome zorvik_local_data_key(Call& call) {
  const auto create = call.args.boolean("create");
  // An argument error keeps the text CommandArgs wrote, rather than the vault's text.
  if (!create) return std::unexpected(create.error());
  return vault_commands::local_data_key(call.window, vault::session_vault(), *create);
}

}  // namespace zorvik::commands::bodies
