#include "src/native_text_export_request.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "common/strict_json.hpp"
#include "text_export/zt_rules.hpp"

namespace zorvik::native_text_export {
namespace {

using Json = nlohmann::json;
constexpr std::size_t kKeys = std::size(kTextSaveRequestKeys);

std::string key_text(std::string_view key) { return "`" + std::string(key) + "`"; }

bool read_text(const Json* value, std::string_view key, std::string& out, std::string& error) {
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

bool read_unsigned(const Json* value, std::string_view key, std::uint64_t& out, std::string& error) {
  if (value == nullptr) {
    error = "missing field " + key_text(key);
    return false;
  }
  const auto number = json::as_unsigned(*value);
  if (!number) {
    error = "invalid type for " + key_text(key) + ": expected an integer from 0 to 2^64-1";
    return false;
  }
  out = *number;
  return true;
}

}  // namespace

std::optional<TextSaveRequest> decode_text_save_request(const Json& input, std::string& error) {
  std::array<const Json*, kKeys> values{};
  if (input.is_object()) {
    for (const auto& [key, value] : input.items()) {
      const auto* at = std::find(std::begin(kTextSaveRequestKeys), std::end(kTextSaveRequestKeys), key);
      if (at == std::end(kTextSaveRequestKeys)) {
        error = "unknown field " + key_text(key);
        return std::nullopt;
      }
      values[at - std::begin(kTextSaveRequestKeys)] = &value;
    }
  } else if (input.is_array()) {
    if (input.size() != kKeys) {
      error = "invalid length " + std::to_string(input.size()) + ", expected an array of 7 values";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < kKeys; ++i) values[i] = &input[i];
  } else {
    error = "invalid type: expected a TextSaveRequest object";
    return std::nullopt;
  }
  TextSaveRequest request;
  if (read_text(values[0], "requestId", request.request_id, error) &&
      read_text(values[1], "filename", request.filename, error) &&
      read_text(values[2], "mimeType", request.mime_type, error) &&
      read_text(values[3], "encoding", request.encoding, error) &&
      read_text(values[4], "text", request.text, error) &&
      read_unsigned(values[5], "byteLength", request.byte_length, error) &&
      read_unsigned(values[6], "expiresAt", request.expires_at, error)) {
    return request;
  }
  return std::nullopt;
}

bool request_id_bytes(std::string_view request_id) noexcept { return text_export::ZTId(request_id); }

bool bounded(const TextSaveRequest& request) noexcept {
  return text_export::ZTFileName(request.filename) &&                                            // 1
         request_id_bytes(request.request_id) &&                                                 // 2
         request.mime_type == text_export::kMimeType &&                                          // 3
         request.encoding == text_export::kEncoding &&                                           // 4
         request.byte_length >= 1 && request.byte_length <= text_export::kMaxTextBytes &&        // 5
         request.expires_at >= 1 && request.expires_at <= text_export::kMaxNumber &&             // 6
         request.byte_length == request.text.size();                                             // 7
}

std::optional<std::string> encode_text_save_request(const TextSaveRequest& request) {
  try {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["requestId"] = request.request_id;
    record["filename"] = request.filename;
    record["mimeType"] = request.mime_type;
    record["encoding"] = request.encoding;
    record["text"] = request.text;
    record["byteLength"] = request.byte_length;
    record["expiresAt"] = request.expires_at;
    std::string text = record.dump();  // throws on text that is not UTF-8
    if (text.size() > text_export::kMaxRequestBytes) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

bool answer_matches(const Json& answer, std::uint64_t byte_length) {
  if (!answer.is_object()) return false;
  const auto status = answer.find("status");
  if (status == answer.end() || !status->is_string()) return false;
  if (*status == "saved") {
    const auto written = answer.find("bytesWritten");
    if (answer.size() != 2 || written == answer.end()) return false;
    const auto count = json::as_unsigned(*written);
    return count && *count == byte_length;
  }
  return *status == "cancelled" && answer.size() == 1;
}

}  // namespace zorvik::native_text_export
