/*
 * Carries out the three dossier-files commands against the native bridge. Each body reads its
 * arguments through CommandArgs and passes them to request, cancel or close_session. Those
 * functions apply the native_http::local gate and the command's rules before touching the bridge,
 * and turn every failure into the one unconfirmed text. For a request, the bridge call and the
 * check of its result's shape run together inside blocking_step, which also gets the gate and a
 * release of the request id.
 */
#include "src/dossier_files.hpp"

#include <cstring>
#include <memory>

#include "dossier_files/zorvik_files.h"
#include "src/blocking_step.hpp"
#include "src/command_bodies.hpp"
#include "src/native_http.hpp"

namespace zorvik::files_commands {
namespace {

// Gates, rules and bridge failures all answer this same text, so the page cannot tell which step
// refused.
std::unexpected<std::string> unconfirmed() { return std::unexpected(std::string(kUnconfirmed)); }

struct BridgeText {
  // Hands the bridge's answer back to zorvik_files_free whenever the unique_ptr holding it goes,
  // on every return path of perform.
  void operator()(char* text) const noexcept { zorvik_files_free(text); }
};

// On the blocking pool: the bridge waits there for the operation. Its text
// is measured, parsed whole and given back before the job ends, whatever
// happens.
std::optional<nlohmann::json> perform(const std::string& record, FilesOperation operation) {
  const std::int32_t code = native_code(operation);
  const std::size_t limit = result_text_limit(operation);
  std::unique_ptr<char, BridgeText> answer(zorvik_files_request(reinterpret_cast<const std::uint8_t*>(record.data()),
                                                                static_cast<intptr_t>(record.size()), code));
  if (!answer) return std::nullopt;
  // Scanning at most limit + 1 bytes bounds the walk. With the 65536 limit, an answer of 65537
  // bytes or more stops at 65537, which exceeds the limit and is refused without reading further.
  const std::size_t length = ::strnlen(answer.get(), limit + 1);
  if (length > limit) return std::nullopt;
  return parse_result(std::string_view(answer.get(), length), operation);
}

}  // namespace

std::expected<nlohmann::json, std::string> request(const shell::WindowRef& window, FilesOperation operation,
                                                   const FilesRequest& input) {
  if (!native_http::local(window)) return unconfirmed();
  if (!bounded(input, operation)) return unconfirmed();
  // Kept as its own string so the release callback can hand zorvik_files_release a C string.
  const std::string request_id = input.request_id;  // no NUL: it passed the rules
  auto record = encode_files_request(input, operation);
  if (!record) return unconfirmed();

  auto result = commands::blocking_step(
      [record = std::move(*record), operation]() -> std::optional<nlohmann::json> {
        auto performed = perform(record, operation);
        if (!performed || !result_matches(*performed, operation)) return std::nullopt;
        return performed;
      },
      [&] { return native_http::local(window); }, [&] { return zorvik_files_release(request_id.c_str()) == 1; });
  if (!result) return unconfirmed();
  return std::move(*result);
}

std::expected<void, std::string> cancel(const shell::WindowRef& window, const std::string& request_id) {
  if (!native_http::local(window)) return unconfirmed();
  // Only a UUID-shaped id reaches the bridge, and only an answer of 1 from it counts as success.
  if (!uuid_bytes(request_id)) return unconfirmed();
  if (zorvik_files_cancel(request_id.c_str()) != 1) return unconfirmed();
  return {};
}

std::expected<void, std::string> close_session(const shell::WindowRef& window, const std::string& session_id) {
  if (!native_http::local(window)) return unconfirmed();
  if (!uuid_bytes(session_id)) return unconfirmed();
  if (zorvik_files_close_session(session_id.c_str()) != 1) return unconfirmed();
  return {};
}

}  // namespace zorvik::files_commands

namespace zorvik::commands::bodies {

Outcome request_zorvik_files(Call& call) {
  const auto operation = call.args.operation("operation");
  if (!operation) return std::unexpected(operation.error());
  auto input = call.args.value("input");
  if (!input) return std::unexpected(std::move(input.error()));
  std::string error;
  const auto request = files_commands::decode_files_request(*input, error);
  // A decoding failure is reported against the input argument with the decoder's reason, not as
  // the unconfirmed text.
  if (!request) return std::unexpected(call.args.invalid("input", error));
  return files_commands::request(call.window, *operation, *request);
}

Outcome cancel_zorvik_files(Call& call) {
  auto request_id = call.args.text("requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  auto cancelled = files_commands::cancel(call.window, *request_id);
  if (!cancelled) return std::unexpected(std::move(cancelled.error()));
  // Success answers JSON null, through Value's implicit JSON constructor.
  return nullptr;
}

Outcome close_zorvik_files_session(Call& call) {
  auto session_id = call.args.text("sessionId");
  if (!session_id) return std::unexpected(std::move(session_id.error()));
  auto closed = files_commands::close_session(call.window, *session_id);
  if (!closed) return std::unexpected(std::move(closed.error()));
  return nullptr;
}

}  // namespace zorvik::commands::bodies
