// A save request from both sides: any bytes read as the command's `input`
// (decoded, checked, written for the bridge) and as the bridge's own request
// text. What the command accepts and writes, the bridge must read back
// unchanged; what the bridge accepts keeps every limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"
#include "common/utf.hpp"
#include "src/native_text_export_request.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "text_export/zt_rules.hpp"

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > text_export::kMaxRequestBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The bridge's reader on raw bytes.
  if (const auto read = text_export::ZTRead(text)) {
    ZORVIK_FUZZ_CHECK(text_export::ZTId(read->request_id) && text_export::ZTFileName(read->filename));
    ZORVIK_FUZZ_CHECK(!read->bytes.empty() && read->bytes.size() <= text_export::kMaxTextBytes);
    const auto units = utf::utf16_length(read->bytes);
    ZORVIK_FUZZ_CHECK(units && *units <= text_export::kMaxTextUnits);
    ZORVIK_FUZZ_CHECK(read->expires_at >= 1 && read->expires_at <= text_export::kMaxNumber);
  }

  // The command's road.
  const auto value = json::parse_strict(text);
  if (!value) return 0;
  std::string error;
  const auto request = native_text_export::decode_text_save_request(*value, error);
  if (!request) {
    ZORVIK_FUZZ_CHECK(!error.empty());
    return 0;
  }
  if (!native_text_export::bounded(*request)) return 0;
  const auto written = native_text_export::encode_text_save_request(*request);
  ZORVIK_FUZZ_CHECK(written.has_value());
  const auto read = text_export::ZTRead(*written);
  // The command counts bytes only; the bridge also counts UTF-16 units, which
  // never exceed the bytes.
  ZORVIK_FUZZ_CHECK(read.has_value());
  ZORVIK_FUZZ_CHECK(read->request_id == request->request_id && read->filename == request->filename &&
                    read->bytes == request->text && read->expires_at == request->expires_at);
  return 0;
}
