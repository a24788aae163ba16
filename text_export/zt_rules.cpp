/*
 * Checks a text-export save request field by field and builds a ZTRequest only when every field
 * passes. ZTRead parses the JSON strictly and requires exactly seven keys. It then tests each
 * value with the helpers above it: ZTId for the request id, ZTFileName for the name, ZTNumber for
 * byteLength and expiresAt, and ZTBytes for the text. The first refusal ends the read with
 * nothing.
 */
#include "text_export/zt_rules.hpp"

#include <cmath>

#include "common/request_id.hpp"
#include "common/utf.hpp"

namespace zorvik::text_export {
namespace {

constexpr std::string_view kAnswerPrefix = "zorvik-reponse-";
constexpr std::string_view kDocumentPrefix = "zorvik-document-";
constexpr std::string_view kExtension = ".txt";
// The length of the canonical UUID form, hyphens included.
constexpr std::size_t kIdLength = 36;

}  // namespace

bool ZTId(std::string_view text) noexcept { return is_request_id(text); }

bool ZTFileName(std::string_view text) noexcept {
  if (text.starts_with(kAnswerPrefix)) {
    text.remove_prefix(kAnswerPrefix.size());
  } else if (text.starts_with(kDocumentPrefix)) {
    text.remove_prefix(kDocumentPrefix.size());
  } else {
    return false;
  }
  // After the prefix, exactly 40 characters must remain: a 36-character id followed by ".txt". The
  // size test comes first, so both substrings are taken from a text of known length.
  return text.size() == kIdLength + kExtension.size() && ZTId(text.substr(0, kIdLength)) &&
         text.substr(kIdLength) == kExtension;
}

std::optional<std::uint64_t> ZTNumber(const json::Json& value) noexcept {
  if (value.is_number_unsigned() || value.is_number_integer()) {
    const auto number = json::as_unsigned(value);
    // Zero and anything above 2^53 - 1 are refused, as is an integer that as_unsigned cannot give.
    if (!number || *number == 0 || *number > kMaxNumber) return std::nullopt;
    return number;
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // `!(number > 0)` also refuses NaN. The trunc test refuses 5.5 but keeps 5.0, which becomes 5.
    // The cast is exact because the value is at most 2^53 - 1.
    if (!(number > 0) || number > static_cast<double>(kMaxNumber) || std::trunc(number) != number) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::string> ZTBytes(const json::Json& value) {
  const auto text = json::as_text(value);
  // The byte limit is checked before the UTF-16 count walks the text.
  if (!text || text->size() > kMaxTextBytes) return std::nullopt;
  // Text from the strict reader is well-formed UTF-8 (a lone surrogate never
  // gets this far), so its UTF-16 length always exists; checked regardless.
  const auto units = utf::utf16_length(*text);
  if (!units || *units > kMaxTextUnits) return std::nullopt;
  return std::string(*text);
}

std::optional<ZTRequest> ZTRead(std::string_view text) {
  const auto parsed = json::parse_strict(text);
  if (!parsed || !json::has_exact_keys(*parsed, {"requestId", "filename", "mimeType", "encoding", "text",
                                                 "byteLength", "expiresAt"})) {
    return std::nullopt;
  }
  const json::Json& record = *parsed;
  const auto request_id = json::as_text(record["requestId"]);
  if (!request_id || !ZTId(*request_id)) return std::nullopt;
  const auto filename = json::as_text(record["filename"]);
  if (!filename || !ZTFileName(*filename)) return std::nullopt;
  // A missing or non-string value compares unequal, so it is refused.
  if (json::as_text(record["mimeType"]) != kMimeType) return std::nullopt;
  if (json::as_text(record["encoding"]) != kEncoding) return std::nullopt;
  const auto byte_length = ZTNumber(record["byteLength"]);
  if (!byte_length) return std::nullopt;
  const auto expires_at = ZTNumber(record["expiresAt"]);
  if (!expires_at) return std::nullopt;
  auto bytes = ZTBytes(record["text"]);
  // ZTBytes allows an empty text, but a request may not carry one. byteLength counts UTF-8 bytes,
  // so "é" needs byteLength 2.
  if (!bytes || bytes->empty() || bytes->size() != *byte_length) return std::nullopt;
  return ZTRequest{std::string(*request_id), std::string(*filename), std::move(*bytes), *expires_at};
}

}  // namespace zorvik::text_export
