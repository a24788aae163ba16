/*
 * Decodes, checks, encodes and verifies the text-export record without touching the bridge.
 * decode_text_save_request maps `input` onto TextSaveRequest, bounded applies the command's rules,
 * encode_text_save_request writes the record for the bridge, and answer_matches checks the
 * bridge's reply against the byteLength the page declared. The request-id and file-name rules and
 * the numeric bounds come from text_export's rule set.
 */
#include "src/native_text_export_request.hpp"

#include "common/strict_json.hpp"
#include "src/command_record.hpp"
#include "text_export/zt_rules.hpp"

namespace zorvik::native_text_export {

using Json = nlohmann::json;

std::optional<TextSaveRequest> decode_text_save_request(const Json& input, std::string& error) {
  using commands::read_text;
  using commands::read_unsigned;
  const auto& keys = kTextSaveRequestKeys;
  const auto values = commands::record_fields(input, keys, "TextSaveRequest", error);
  if (!values) return std::nullopt;
  const auto& v = *values;
  TextSaveRequest request;
  // Stops at the first failing key, leaving `error` set for that key only.
  const bool read = read_text(v[0], keys[0], request.request_id, error) &&
                    read_text(v[1], keys[1], request.filename, error) &&
                    read_text(v[2], keys[2], request.mime_type, error) &&
                    read_text(v[3], keys[3], request.encoding, error) &&
                    read_text(v[4], keys[4], request.text, error) &&
                    read_unsigned(v[5], keys[5], request.byte_length, error) &&
                    read_unsigned(v[6], keys[6], request.expires_at, error);
  if (!read) return std::nullopt;
  return request;
}

bool request_id_bytes(std::string_view request_id) noexcept { return text_export::ZTId(request_id); }

bool bounded(const TextSaveRequest& request) noexcept {
  // Rule 7 compares bytes, not characters: "été" is 5 bytes in UTF-8, so its byteLength must be 5,
  // not 3.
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
    // The limit applies to the written text, which escaping can make longer than the text field
    // alone.
    if (text.size() > text_export::kMaxRequestBytes) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

bool answer_matches(const Json& answer, std::uint64_t byte_length) {
  if (!answer.is_object()) return false;
  const auto status = answer.find("status");
  // A missing or non-string status fails before any comparison.
  if (status == answer.end() || !status->is_string()) return false;
  if (*status == "saved") {
    const auto written = answer.find("bytesWritten");
    // Exactly two members: any extra key fails, even beside the right count.
    if (answer.size() != 2 || written == answer.end()) return false;
    // A count that as_unsigned cannot read fails, as does one that differs from byteLength.
    const auto count = json::as_unsigned(*written);
    return count && *count == byte_length;
  }
  // Any other status, or a cancelled answer with more members, fails.
  return *status == "cancelled" && answer.size() == 1;
}

}  // namespace zorvik::native_text_export
