#pragma once
// The service commands: request_zorvik_app, exchange_zorvik_token and
// cancel_zorvik_http, and the page-context gate that every command of the
// native features applies before (and after) its work.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/window_ref.hpp"
#include "src/native_http_request.hpp"

namespace zorvik::native_http {

// Succeeds only for the window and web view "main", showing exactly the app
// root page (with or without its final "/"), while the native HTTP registry
// is active. Fails with "NATIVE_HTTP_UNAVAILABLE". Safe on any thread: it
// reads the copy of the page address that the main thread keeps current.
std::expected<void, std::string> local(const shell::WindowRef& window);

// The body shared by the two request commands (token: exchange_zorvik_token).
std::expected<nlohmann::json, std::string> execute(const shell::WindowRef& window, const NativeRequest& request,
                                                   bool token);

std::expected<void, std::string> cancel(const shell::WindowRef& window, const std::string& request_id);

}  // namespace zorvik::native_http
