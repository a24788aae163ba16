// The command layer's NativeRequest decoder, limits and re-serialisation
//: any bytes parsed strictly as the shell parses a command's
// arguments, then decoded as `input`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"
#include "src/native_http_request.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "transport/zh_rules.hpp"

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2000000) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = json::parse_strict(text);
  if (!value) return 0;
  std::string error;
  const auto request = native_http::decode_native_request(*value, error);
  if (!request) {
    ZORVIK_FUZZ_CHECK(!error.empty());
    return 0;
  }
  const auto written = native_http::encode_native_request(*request);
  // Limits 1 to 5 keep the written text under limit 6, escapes and all.
  if (native_http::within_limits(*request)) ZORVIK_FUZZ_CHECK(written.has_value());
  if (!written) return 0;
  ZORVIK_FUZZ_CHECK(written->size() <= native_http::request_text_limit(request->path));
  // Written again, read again: the same record.
  const auto reread = json::parse_strict(*written);
  ZORVIK_FUZZ_CHECK(reread.has_value() && reread->is_object());
  const auto again = native_http::decode_native_request(*reread, error);
  ZORVIK_FUZZ_CHECK(again.has_value() && *again == *request);
  // What the transport makes of it, in both modes, must not matter here; it
  // must only not fail on it. A record it accepts carries the same fields.
  for (const bool token : {false, true}) {
    const auto read = transport::ZHReadRequest(*written, token);
    if (!read) continue;
    ZORVIK_FUZZ_CHECK(native_http::within_limits(*request));
    ZORVIK_FUZZ_CHECK(read->request_id == request->request_id && read->path == request->path &&
                      read->method == request->method && read->body == request->body &&
                      read->timeout_ms == request->timeout_ms && read->expires_at == request->expires_at);
  }
  return 0;
}
