#pragma once
// The sign-in commands: start_zorvik_authorization opens the sign-in window
// for an authorize URL the page built, wait_zorvik_authorization waits for
// its outcome, cancel_zorvik_authorization ends it. They check the caller
// and the arguments once more, move each native step to the thread it
// needs, and confirm every result with the sign-in registry before the page
// receives it. Every failure of theirs is "MAC_AUTHORIZATION_UNAVAILABLE",
// a protocol value the page expects whatever the platform.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/shell.hpp"

namespace zorvik::auth_browser {

// The `input` of start_zorvik_authorization.
struct AuthorizationInput {
  std::string request_id;     // requestId
  std::string url;            // url: the authorize URL
  std::uint64_t expires_at;   // expiresAt: wall ms since 1970
};

// Decodes `input` as the shell does: an object with exactly the three keys
// (requestId and url JSON strings, expiresAt a JSON integer from 0 to
// 2^64 - 1), or an array of exactly those three values in that order. On
// failure, nothing, and `error` names what did not decode.
std::optional<AuthorizationInput> decode_authorization_input(const nlohmann::json& input, std::string& error);

// The sign-in gate: the page-context gate of the native HTTP commands, with
// the sign-in registry's own flag (zorvik_auth_active) as its last test.
std::expected<void, std::string> local(const shell::WindowRef& window);

// A lower-case version-4 UUID of exactly 36 bytes, copied (NUL-terminated
// by std::string) for the entry points.
std::expected<std::string, std::string> identifier(std::string_view text);

// The three bodies. `start` runs its native step on the main thread through
// `app`'s main queue and waits for it; `wait` blocks on the blocking pool.
std::expected<nlohmann::json, std::string> start(shell::App& app, const shell::WindowRef& window,
                                                 const AuthorizationInput& input);
std::expected<nlohmann::json, std::string> wait(const shell::WindowRef& window, std::string_view request_id);
std::expected<void, std::string> cancel(const shell::WindowRef& window, std::string_view request_id);

}  // namespace zorvik::auth_browser
