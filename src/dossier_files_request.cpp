/*
 * Turns the page's `input` into a FilesRequest, checks it against the command's rules, writes it
 * as compact JSON for the bridge, and reads and checks the bridge's answer. decode_files_request
 * accepts either a keyed object or an eleven-value array, both mapped by position in
 * kFilesRequestKeys. bounded then applies per-operation rules, encode_files_request writes the
 * record within request_text_limit, and parse_result with result_matches judge the answer. All
 * functions are pure and share only the constant limits.
 */
#include "src/dossier_files_request.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "common/request_id.hpp"
#include "common/strict_json.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::files_commands {
namespace {

using Json = nlohmann::json;
// Eleven, the length an array form of `input` must have.
constexpr std::size_t kKeys = std::size(kFilesRequestKeys);

constexpr std::uint64_t kExpiresMax = 9007199254740991ULL;  // 2^53 - 1
constexpr std::uint64_t kTimeoutMax = 30000;
// The Base64 form of the largest document, 10485760 bytes.
constexpr std::size_t kBytesMax = 13981016;
// Only the entry counts of metadata, upload and a returned document are checked here, never their
// key names.
constexpr std::size_t kRecordKeys = 8;  // a document record
constexpr std::size_t kUploadKeys = 4;  // name, mime, sizeBytes, sha256
constexpr std::size_t kMaxAttachments = 20;
// Leaves 118984 bytes above the largest Base64 `bytes` value (14100000 - 13981016) for the rest of
// an upload record.
constexpr std::size_t kUploadRequestMax = 14100000;
constexpr std::size_t kRequestMax = 32768;
// Covers a fetch answer whose Base64 text reaches kBytesMax, plus the 12 bytes of its wrapper.
constexpr std::size_t kFetchResultMax = 14100000;
constexpr std::size_t kResultMax = 65536;

std::string key_text(std::string_view key) { return '`' + std::string(key) + '`'; }

// A present JSON null is not missing: it fails the string test with an invalid-type error.
bool required_text(const Json* value, std::string_view key, std::string& out, std::string& error) {
  if (value == nullptr) {
    error = "missing field " + key_text(key);
    return false;
  }
  if (!value->is_string()) {
    error = "invalid type for " + key_text(key) + ": expected a string";
    return false;
  }
  out = value->get<std::string>();
  return true;
}

// Absent and null both leave `out` empty; only a non-string, non-null value fails.
bool optional_text(const Json* value, std::string_view key, std::optional<std::string>& out, std::string& error) {
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) {
    error = "invalid type for " + key_text(key) + ": expected a string or null";
    return false;
  }
  out = value->get<std::string>();
  return true;
}

// Takes any non-null value whole; its shape is judged later by bounded and the bridge.
void optional_value(const Json* value, std::optional<Json>& out) {
  if (value != nullptr && !value->is_null()) out = *value;
}

bool required_unsigned(const Json* value, std::string_view key, std::uint64_t& out, std::string& error) {
  if (value == nullptr) {
    error = "missing field " + key_text(key);
    return false;
  }
  // Never a boolean, a fraction, an exponent or a negative number.
  const auto number = json::as_unsigned(*value);
  if (!number) {
    error = "invalid type for " + key_text(key) + ": expected an integer from 0 to 2^64-1";
    return false;
  }
  out = *number;
  return true;
}

// Printable ASCII but '"' and '\\': characters that a JSON string holds as
// they are, with no escape and nothing to end it. Eight bytes at a time.
bool plain_json_text(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // A byte of `x` is zero (or, below, under `n`): the usual word-at-a-time tests.
  auto has_zero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  // Exact as a yes/no answer for n up to 128. Bytes at or above 0x80 are already refused by the
  // kHigh test before this one runs.
  auto has_less = [](std::uint64_t x, std::uint8_t n) { return ((x - kOnes * n) & ~x & kHigh) != 0; };
  std::size_t i = 0;
  // Unaligned eight-byte loads through memcpy. Byte order does not matter because every test asks
  // only whether some byte matches. A 10-byte text takes one word here and two bytes in the tail
  // loop.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // XOR with a repeated byte zeroes exactly the bytes equal to it, so has_zero finds any '"',
    // '\\' or DEL (0x7F).
    if ((word & kHigh) != 0 || has_less(word, 0x20) || has_zero(word ^ (kOnes * '"')) ||
        has_zero(word ^ (kOnes * '\\')) || has_zero(word ^ (kOnes * 0x7F))) {
      return false;
    }
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

bool object_of(const std::optional<Json>& value, std::size_t entries) {
  // Counts entries only. An 8-entry object with any keys passes.
  return value && value->is_object() && value->size() == entries;
}

}  // namespace

std::optional<FilesRequest> decode_files_request(const Json& input, std::string& error) {
  // Keys absent from an object stay null pointers, which the readers below treat as missing.
  std::array<const Json*, kKeys> values{};
  if (input.is_object()) {
    for (const auto& [key, value] : input.items()) {
      const auto* at = std::find(std::begin(kFilesRequestKeys), std::end(kFilesRequestKeys), key);
      if (at == std::end(kFilesRequestKeys)) {
        error = "unknown field " + key_text(key);
        return std::nullopt;
      }
      // The slot is the key's position in kFilesRequestKeys, so object and array forms fill the
      // same indices.
      values[static_cast<std::size_t>(at - std::begin(kFilesRequestKeys))] = &value;
    }
  } else if (input.is_array()) {
    if (input.size() != kKeys) {
      error = "invalid length " + std::to_string(input.size()) + ", expected an array of 11 values";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < kKeys; ++i) values[i] = &input[i];
  } else {
    error = "invalid type: expected a FilesRequest object";
    return std::nullopt;
  }
  FilesRequest request;
  // Checks run in key order and stop at the first failure, so with {"requestId":1} only the
  // requestId type error is reported. Unlike bounded, zero is accepted for expiresAt and timeoutMs
  // here.
  if (!required_text(values[0], "requestId", request.request_id, error) ||
      !required_text(values[1], "sessionId", request.session_id, error) ||
      !required_text(values[2], "documentId", request.document_id, error) ||
      !required_text(values[3], "bearer", request.bearer, error) ||
      !required_unsigned(values[4], "expiresAt", request.expires_at, error) ||
      !required_unsigned(values[5], "timeoutMs", request.timeout_ms, error) ||
      !optional_text(values[6], "dossierId", request.dossier_id, error)) {
    return std::nullopt;
  }
  optional_value(values[7], request.metadata);
  if (!optional_text(values[8], "handle", request.handle, error)) return std::nullopt;
  optional_value(values[9], request.upload);
  if (!optional_text(values[10], "bytes", request.bytes, error)) return std::nullopt;
  return request;
}

bool uuid_bytes(std::string_view text) noexcept { return is_request_id(text); }

// Decoding only checks types; here the values themselves are judged. An input with timeoutMs 0
// decodes but fails at this step.
bool bounded(const FilesRequest& request, FilesOperation operation) noexcept {
  if (!uuid_bytes(request.request_id) || !uuid_bytes(request.session_id) || !uuid_bytes(request.document_id)) {
    return false;
  }
  if (!transport::ZHAccessToken(request.bearer)) return false;
  if (request.timeout_ms < 1 || request.timeout_ms > kTimeoutMax) return false;
  if (request.expires_at < 1 || request.expires_at > kExpiresMax) return false;
  // dossierId is required for every operation even though decoding treats it as optional, and any
  // handle fails all three.
  if (!request.dossier_id || !uuid_bytes(*request.dossier_id) || request.handle) return false;
  switch (operation) {
    case FilesOperation::List:
      return !request.metadata && !request.upload && !request.bytes;
    case FilesOperation::Fetch:
      return object_of(request.metadata, kRecordKeys) && !request.upload && !request.bytes;
    case FilesOperation::Upload:
      // The size limit applies to the Base64 text, not to the decoded document.
      return object_of(request.upload, kUploadKeys) && request.bytes && request.bytes->size() <= kBytesMax &&
             !request.metadata;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

std::int32_t native_code(FilesOperation operation) noexcept {
  switch (operation) {
    case FilesOperation::List:
      return 0;
    case FilesOperation::Fetch:
      return 3;
    case FilesOperation::Upload:
      return 4;
  }
  // Likewise only for a value outside the enumeration.
  return -1;
}

std::size_t request_text_limit(FilesOperation operation) noexcept {
  return operation == FilesOperation::Upload ? kUploadRequestMax : kRequestMax;
}

std::size_t result_text_limit(FilesOperation operation) noexcept {
  return operation == FilesOperation::Fetch ? kFetchResultMax : kResultMax;
}

std::optional<std::string> encode_files_request(const FilesRequest& request, FilesOperation operation) {
  try {
    // ordered_json keeps insertion order, so the text follows the key order, with absent optional
    // keys omitted.
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["requestId"] = request.request_id;
    record["sessionId"] = request.session_id;
    record["documentId"] = request.document_id;
    record["bearer"] = request.bearer;
    record["expiresAt"] = request.expires_at;
    record["timeoutMs"] = request.timeout_ms;
    if (request.dossier_id) record["dossierId"] = *request.dossier_id;
    if (request.metadata) record["metadata"] = *request.metadata;
    if (request.handle) record["handle"] = *request.handle;
    if (request.upload) record["upload"] = *request.upload;
    if (request.bytes) record["bytes"] = *request.bytes;
    std::string text = record.dump();  // throws on text that is not UTF-8
    if (text.size() > request_text_limit(operation)) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Json> parse_result(std::string_view text, FilesOperation operation) {
  constexpr std::string_view kOpen = "{\"bytes\":\"";
  constexpr std::string_view kClose = "\"}";
  // The prefix and suffix must match byte for byte, with no whitespace. The size test guarantees
  // the 12 bytes of wrapper, so {"bytes":""} gives an empty string and the substr cannot
  // underflow.
  if (operation == FilesOperation::Fetch && text.size() >= kOpen.size() + kClose.size() && text.starts_with(kOpen) &&
      text.ends_with(kClose)) {
    const std::string_view bytes = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    // Requiring plain text means no quote can end the string early. In {"bytes":"a","x":"b"} the
    // middle holds quotes, so it falls through to the strict reader.
    if (plain_json_text(bytes)) return Json{{"bytes", std::string(bytes)}};
  }
  return json::parse_strict(text);
}

bool result_matches(const Json& result, FilesOperation operation) {
  // Each case checks the exact entry count first, so an extra key fails even when the required
  // ones are well formed.
  if (!result.is_object()) return false;
  switch (operation) {
    case FilesOperation::List: {
      if (result.size() != 1) return false;
      const auto attachments = result.find("attachments");
      // Only the count of attachments is checked here, not what each entry holds.
      return attachments != result.end() && attachments->is_array() && attachments->size() <= kMaxAttachments;
    }
    case FilesOperation::Fetch: {
      if (result.size() != 1) return false;
      const auto bytes = result.find("bytes");
      return bytes != result.end() && bytes->is_string() && bytes->get_ref<const std::string&>().size() <= kBytesMax;
    }
    case FilesOperation::Upload: {
      if (result.size() != 2) return false;
      const auto document = result.find("document");
      const auto duplicate = result.find("duplicate");
      return document != result.end() && document->is_object() && document->size() == kRecordKeys &&
             duplicate != result.end() && duplicate->is_boolean();
    }
  }
  return false;
}

}  // namespace zorvik::files_commands
