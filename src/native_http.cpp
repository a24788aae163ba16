/*
 * Backs the three service commands. Each command body decodes its `input` or `requestId`, then
 * native_http applies the page-context gate (main window on the app root page while the HTTP
 * registry is active), the command-layer limits and the encoding before the transport runs on the
 * blocking pool. An owning pointer frees the transport's answer, which is checked as one JSON text
 * and returned to the page unparsed. After decoding, every failure becomes the same
 * NATIVE_HTTP_UNAVAILABLE text, so the page cannot tell which step refused.
 */
#include "src/native_http.hpp"

#include <memory>

#include "src/blocking_step.hpp"
#include "src/bridge_text.hpp"
#include "src/command_bodies.hpp"
#include "src/feature_errors.hpp"
#include "src/main_window.hpp"
#include "transport/zorvik_http.h"

namespace zorvik::native_http {
namespace {

std::unexpected<std::string> unavailable() { return std::unexpected(std::string(errors::kNativeHttp)); }

struct HttpText {
  // unique_ptr calls this only for a non-null pointer, so a null answer from the transport is
  // never passed here.
  void operator()(char* text) const noexcept { zorvik_http_free(text); }
};

// Runs the exchange on the blocking pool: the transport's text is measured,
// checked whole as one strict JSON value and given back before the job ends,
// whatever happens. The text itself goes on to the page, which reads it.
std::optional<std::string> exchange(const std::string& record, std::size_t answer_limit, bool token) {
  // With the bound set one below the limit, an answer of 1499999 bytes off a dossiers path passes
  // and one of 1500000 fails.
  const std::unique_ptr<char, HttpText> answer(zorvik_http_request(
      reinterpret_cast<const std::uint8_t*>(record.data()), record.size(), token ? 1 : 0));
  // The answer must be strictly shorter than its limit.
  return commands::checked_bridge_text(answer.get(), answer_limit - 1);
}

}  // namespace

bool shows_app_root(const shell::WindowRef& window) {
  // A null window or an unreadable page address answers false rather than failing.
  if (!window) return false;
  const auto url = window->current_url();
  if (!url) return false;
  return is_main(window->window_label(), window->webview_label()) && is_app_root_url(*url);
}

std::expected<void, std::string> local(const shell::WindowRef& window) {
  // Any registry answer other than exactly 1 counts as inactive.
  if (!shows_app_root(window) || zorvik_http_context_active() != 1) return unavailable();
  return {};
}

std::expected<std::string, std::string> execute(const shell::WindowRef& window, const NativeRequest& request,
                                                bool token) {
  if (!local(window)) return unavailable();
  if (!within_limits(request) || !request_id_bytes(request.request_id)) return unavailable();
  const auto record = encode_native_request(request);
  if (!record) return unavailable();

  const std::size_t answer_limit = answer_text_limit(request.path);
  // The job lambda holds its own copy of the record and limits; the gate re-check and the release
  // read window and request by reference.
  auto value = commands::blocking_step(
      [record = *record, answer_limit, token] { return exchange(record, answer_limit, token); },
      [&] { return local(window); }, [&] { return zorvik_http_release(request.request_id.c_str()) == 1; });
  // Any empty result from blocking_step is reported as unavailable.
  if (!value) return unavailable();
  return std::move(*value);
}

std::expected<void, std::string> cancel(const shell::WindowRef& window, const std::string& request_id) {
  if (!local(window)) return unavailable();
  if (!request_id_bytes(request_id)) return unavailable();
  // Only an answer of exactly 1 from the transport counts as cancelled.
  if (zorvik_http_cancel(request_id.c_str()) != 1) return unavailable();
  return {};
}

}  // namespace zorvik::native_http

namespace zorvik::commands::bodies {
namespace {

Outcome request(Call& call, bool token) {
  auto input = call.args.value("input");
  if (!input) return std::unexpected(std::move(input.error()));
  std::string error;
  const auto decoded = native_http::decode_native_request(*input, error);
  // A decode failure keeps its own reason naming the key, unlike the uniform error that execute
  // gives.
  if (!decoded) return std::unexpected(call.args.invalid("input", error));
  auto answer = native_http::execute(call.window, *decoded, token);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return Value::checked_text(std::move(*answer));
}

}  // namespace

Outcome request_zorvik_app(Call& call) { return request(call, false); }
Outcome exchange_zorvik_token(Call& call) { return request(call, true); }

Outcome cancel_zorvik_http(Call& call) {
  auto request_id = call.args.text("requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  auto cancelled = native_http::cancel(call.window, *request_id);
  if (!cancelled) return std::unexpected(std::move(cancelled.error()));
  return nullptr;
}

}  // namespace zorvik::commands::bodies
