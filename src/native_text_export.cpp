/*
 * Backs save_zorvik_text and cancel_zorvik_text over the text-export bridge. save applies the same
 * page-context gate as the service commands, then the command's own rules and encoding, and runs
 * the bridge's save on the blocking pool, where the parsed answer must match the expected shape
 * and byte count. Cancelling goes straight to the bridge by request id. Decode errors keep their
 * own wording; every later failure is TEXT_EXPORT_UNCONFIRMED.
 */
#include "src/native_text_export.hpp"

#include <memory>

#include "src/blocking_step.hpp"
#include "src/bridge_text.hpp"
#include "src/command_bodies.hpp"
#include "src/feature_errors.hpp"
#include "src/native_http.hpp"
#include "text_export/zorvik_text.h"

namespace zorvik::native_text_export {
namespace {

std::unexpected<std::string> unconfirmed() { return std::unexpected(std::string(errors::kTextExport)); }

struct BridgeText {
  // unique_ptr calls this only for a non-null answer.
  void operator()(char* text) const noexcept { zorvik_text_free(text); }
};

// On the blocking pool: the bridge waits there for the panel and the write.
// Its text is measured, parsed whole and given back before the job ends.
std::optional<nlohmann::json> save_on_bridge(const std::string& record) {
  const std::unique_ptr<char, BridgeText> answer(
      zorvik_text_save(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
  return commands::read_bridge_text(answer.get(), kMaxAnswerBytes);
}

}  // namespace

std::expected<nlohmann::json, std::string> save(const shell::WindowRef& window, const TextSaveRequest& request) {
  if (!native_http::local(window)) return unconfirmed();
  if (!bounded(request)) return unconfirmed();
  // Copied out so the job and release callbacks hold their own values rather than reaching into
  // `request`.
  const std::uint64_t byte_length = request.byte_length;
  const std::string request_id = request.request_id;  // no NUL: it passed the rules
  const auto record = encode_text_save_request(request);
  if (!record) return unconfirmed();

  auto answer = commands::blocking_step(
      [record = *record, byte_length]() -> std::optional<nlohmann::json> {
        auto saved = save_on_bridge(record);
        // A wrong shape or count is dropped here: with byteLength 5,
        // {"status":"saved","bytesWritten":4} ends as unconfirmed.
        if (!saved || !answer_matches(*saved, byte_length)) return std::nullopt;
        return saved;
      },
      [&] { return native_http::local(window); }, [&] { return zorvik_text_release(request_id.c_str()) == 1; });
  if (!answer) return unconfirmed();
  // Either accepted answer, saved or cancelled, goes back to the page as parsed.
  return std::move(*answer);
}

std::expected<void, std::string> cancel(const shell::WindowRef& window, const std::string& request_id) {
  if (!native_http::local(window)) return unconfirmed();
  if (!request_id_bytes(request_id)) return unconfirmed();
  // Only an answer of exactly 1 from the bridge counts as cancelled.
  if (zorvik_text_cancel(request_id.c_str()) != 1) return unconfirmed();
  return {};
}

}  // namespace zorvik::native_text_export

namespace zorvik::commands::bodies {

Outcome save_zorvik_text(Call& call) {
  auto input = call.args.value("input");
  if (!input) return std::unexpected(std::move(input.error()));
  std::string error;
  const auto request = native_text_export::decode_text_save_request(*input, error);
  if (!request) return std::unexpected(call.args.invalid("input", error));
  return native_text_export::save(call.window, *request);
}

Outcome cancel_zorvik_text(Call& call) {
  auto request_id = call.args.text("requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  auto cancelled = native_text_export::cancel(call.window, *request_id);
  if (!cancelled) return std::unexpected(std::move(cancelled.error()));
  return nullptr;
}

}  // namespace zorvik::commands::bodies
