#include "src/auth_browser.hpp"

#include <memory>

#include <gtk/gtk.h>

#include "common/request_id.hpp"
#include "platform/shell/shell_window.hpp"
#include "platform/single_slot_channel.hpp"
#include "signin/zorvik_auth.h"
#include "src/blocking_step.hpp"
#include "src/bridge_text.hpp"
#include "src/command_bodies.hpp"
#include "src/command_record.hpp"
#include "src/feature_errors.hpp"
#include "src/native_http.hpp"

namespace zorvik::auth_browser {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kUrlMaxBytes = 4096;
constexpr std::uint64_t kExpiresMax = 9007199254740991ULL;  // 2^53 - 1
constexpr std::size_t kResultMaxBytes = 8192;
constexpr std::string_view kInputKeys[] = {"requestId", "url", "expiresAt"};

std::unexpected<std::string> unavailable() { return std::unexpected(std::string(errors::kAuthorization)); }

struct AuthText {
  void operator()(char* text) const noexcept { zorvik_auth_free(text); }
};

// The main-thread step's outcome: the sign-in began, or it did not.
using Began = bool;

// The window that holds the calling web view, on the main thread: the
// sign-in window is shown over it. Null when the caller's window is gone or
// its web view is not in a window.
GtkWindow* anchor_of(shell::App& app, const shell::WindowRef& window) {
  shell::ShellWindow* shown = app.window(window->window_label());
  if (shown == nullptr || shown->ref() != window) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(shown->web_view()));
  if (top == nullptr || !gtk_widget_is_toplevel(top) || !GTK_IS_WINDOW(top)) return nullptr;
  return GTK_WINDOW(top);
}

// On the main thread: the gate again, the anchor, then the registry's begin.
Began begin_on_main(shell::App& app, const shell::WindowRef& window, const std::string& request_id,
                    const std::string& url, std::uint64_t expires_at) {
  if (!local(window)) return false;
  GtkWindow* anchor = anchor_of(app, window);
  if (anchor == nullptr) return false;
  return zorvik_auth_begin(request_id.c_str(), reinterpret_cast<const std::uint8_t*>(url.data()), url.size(),
                           expires_at, anchor) == 1;
}

// On the blocking pool: the registry's text is measured, parsed whole and
// given back before the job ends, whatever happens.
std::optional<Json> wait_for_result(const std::string& request_id) {
  const std::unique_ptr<char, AuthText> text(zorvik_auth_wait(request_id.c_str()));
  return commands::read_bridge_text(text.get(), kResultMaxBytes);
}

}  // namespace

std::optional<AuthorizationInput> decode_authorization_input(const Json& input, std::string& error) {
  const auto& keys = kInputKeys;
  const auto values = commands::record_fields(input, keys, "AuthorizationInput", error);
  if (!values) return std::nullopt;
  const auto& v = *values;
  AuthorizationInput decoded;
  const bool read = commands::read_text(v[0], keys[0], decoded.request_id, error) &&
                    commands::read_text(v[1], keys[1], decoded.url, error) &&
                    commands::read_unsigned(v[2], keys[2], decoded.expires_at, error);
  if (!read) return std::nullopt;
  return decoded;
}

std::expected<void, std::string> local(const shell::WindowRef& window) {
  if (!native_http::shows_app_root(window) || zorvik_auth_active() != 1) return unavailable();
  return {};
}

std::expected<std::string, std::string> identifier(std::string_view text) {
  if (!is_request_id(text)) return unavailable();
  return std::string(text);
}

std::expected<Json, std::string> start(shell::App& app, const shell::WindowRef& window,
                                       const AuthorizationInput& input) {
  // 1. to 3.
  if (!local(window)) return unavailable();
  const auto id = identifier(input.request_id);
  if (!id) return unavailable();
  if (input.url.size() > kUrlMaxBytes || input.expires_at > kExpiresMax) return unavailable();

  // 4. and 5. The begin runs on the main thread; its outcome comes back
  // through the channel. A caller that has gone by then gets no window left
  // open behind it.
  auto [sender, receiver] = platform::single_slot_channel<Began>();
  try {
    auto shared_sender = std::make_shared<platform::SlotSender<Began>>(std::move(sender));
    app.main_queue().post([&app, window, request_id = *id, url = input.url, expires_at = input.expires_at,
                           sender = std::move(shared_sender)] {
      const Began began = begin_on_main(app, window, request_id, url, expires_at);
      if (!sender->send(began)) zorvik_auth_cancel(request_id.c_str());
    });
  } catch (...) {
    return unavailable();  // nothing was begun
  }
  // 6.
  const auto began = receiver.receive();
  if (!began || !*began) return unavailable();
  // 7. The page may have navigated, or the window gone, meanwhile.
  if (!local(window) || zorvik_auth_started(id->c_str()) != 1) {
    zorvik_auth_cancel(id->c_str());
    return unavailable();
  }
  Json started = Json::object();
  started["requestId"] = *id;
  started["started"] = true;
  return started;
}

std::expected<Json, std::string> wait(const shell::WindowRef& window, std::string_view request_id) {
  if (!local(window)) return unavailable();
  const auto id = identifier(request_id);
  if (!id) return unavailable();
  auto value = commands::blocking_step([id = *id] { return wait_for_result(id); }, [&] { return local(window); },
                                       [&] { return zorvik_auth_release(id->c_str()) == 1; });
  if (!value) return unavailable();
  return std::move(*value);
}

std::expected<void, std::string> cancel(const shell::WindowRef& window, std::string_view request_id) {
  if (!local(window)) return unavailable();
  const auto id = identifier(request_id);
  if (!id) return unavailable();
  if (zorvik_auth_cancel(id->c_str()) != 1) return unavailable();
  return {};
}

}  // namespace zorvik::auth_browser

namespace zorvik::commands::bodies {

Outcome start_zorvik_authorization(Call& call) {
  auto input = call.args.value("input");
  if (!input) return std::unexpected(std::move(input.error()));
  std::string error;
  const auto decoded = auth_browser::decode_authorization_input(*input, error);
  if (!decoded) return std::unexpected(call.args.invalid("input", error));
  return auth_browser::start(call.app, call.window, *decoded);
}

Outcome wait_zorvik_authorization(Call& call) {
  auto request_id = call.args.text("requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  return auth_browser::wait(call.window, *request_id);
}

Outcome cancel_zorvik_authorization(Call& call) {
  auto request_id = call.args.text("requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  auto cancelled = auth_browser::cancel(call.window, *request_id);
  if (!cancelled) return std::unexpected(std::move(cancelled.error()));
  return nullptr;
}

}  // namespace zorvik::commands::bodies
