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

// The page-context gate's view of the caller: the window and web view
// "main", whose page address can be read and is exactly the app root page
// (with or without its final "/"). Safe on any thread: it reads the copy of
// the page address that the main thread keeps current.
bool shows_app_root(const shell::WindowRef& window);

// Succeeds only when shows_app_root holds while the native HTTP registry is
// active. Fails with "NATIVE_HTTP_UNAVAILABLE".
std::expected<void, std::string> local(const shell::WindowRef& window);

// The body shared by the two request commands (token: exchange_zorvik_token):
// the NativeResponse text, checked whole as one strict JSON value, for the
// page to read as it is.
std::expected<std::string, std::string> execute(const shell::WindowRef& window, const NativeRequest& request,
                                                bool token);

std::expected<void, std::string> cancel(const shell::WindowRef& window, const std::string& request_id);

}  // namespace zorvik::native_http
