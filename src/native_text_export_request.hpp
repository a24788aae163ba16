#pragma once
// The pure part of the text export commands: the TextSaveRequest record as
// the shell decodes it from `input`, the command layer's own rules
// (`bounded`), the compact text handed to the bridge, and the check of the
// bridge's answer. No GTK and no bridge here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvik::native_text_export {

// Fields in the order of their keys, which is also the order in which the
// record is written again for the bridge.
struct TextSaveRequest {
  std::string request_id;      // requestId
  std::string filename;        // filename
  std::string mime_type;       // mimeType
  std::string encoding;        // encoding
  std::string text;            // text
  std::uint64_t byte_length = 0;  // byteLength
  std::uint64_t expires_at = 0;   // expiresAt

  friend bool operator==(const TextSaveRequest&, const TextSaveRequest&) = default;
};

inline constexpr std::string_view kTextSaveRequestKeys[] = {"requestId", "filename", "mimeType", "encoding",
                                                            "text",      "byteLength", "expiresAt"};

// Decodes `input` as the shell does: an object with each of the seven keys
// exactly once and no other (repeated keys never reach here: the message
// reader refuses them), or an array of exactly seven values in key order.
// Texts must be JSON strings; byteLength and expiresAt JSON integers from 0
// to 2^64 - 1. On failure sets `error` to a short reason naming the key.
std::optional<TextSaveRequest> decode_text_save_request(const nlohmann::json& input, std::string& error);

// The command's own rules, byte by byte: the proposed file name, the request
// id, the MIME type "text/plain;charset=utf-8", the encoding "utf-8",
// 1 <= byteLength <= 1048576, 1 <= expiresAt <= 2^53 - 1, and byteLength
// equal to the UTF-8 length of the text.
bool bounded(const TextSaveRequest& request) noexcept;

// Exactly 36 bytes forming a lower-case version-4 UUID.
bool request_id_bytes(std::string_view request_id) noexcept;

// The record as compact JSON in key order; nothing when it cannot be written
// or passes the bridge's limit of 6295552 bytes.
std::optional<std::string> encode_text_save_request(const TextSaveRequest& request);

// The bridge's answer text is at most this long (up to its NUL).
inline constexpr std::size_t kMaxAnswerBytes = 1024;

// The bridge's answer, parsed: {"status":"saved","bytesWritten":byteLength}
// or {"status":"cancelled"}, nothing more.
bool answer_matches(const nlohmann::json& answer, std::uint64_t byte_length);

}  // namespace zorvik::native_text_export
