#pragma once
// The text-export bridge's own reading of a save request. The bridge trusts
// nothing the command layer checked: it parses the JSON text again, requires
// exactly its seven keys, and tests every value with the rules below.
//
//   const auto request = ZTRead(json_text);      // nothing for any refusal
//   if (!request) return nullptr;
//   admit(request->request_id, request->expires_at, ...);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"

namespace zorvik::text_export {

// A text of 1 MiB written as JSON, where a control character takes six
// bytes, plus room for the other six keys.
inline constexpr std::uint64_t kMaxRequestBytes = 6295552;
// The text's limits, in UTF-16 code units (as the page measures it) and in
// UTF-8 bytes (as it is written).
inline constexpr std::size_t kMaxTextUnits = 1048576;
inline constexpr std::size_t kMaxTextBytes = 1048576;
// Numbers from the page must survive a JavaScript number exactly: 2^53 - 1.
inline constexpr std::uint64_t kMaxNumber = 9007199254740991;
inline constexpr std::string_view kMimeType = "text/plain;charset=utf-8";
inline constexpr std::string_view kEncoding = "utf-8";

// A lower-case version-4 UUID in canonical form (36 characters).
bool ZTId(std::string_view text) noexcept;

// The names the page proposes: "zorvik-reponse-" or "zorvik-document-", a
// lower-case version-4 UUID (any, not necessarily the request's), ".txt".
bool ZTFileName(std::string_view text) noexcept;

// A JSON number that is not a boolean, greater than 0, at most 2^53 - 1 and
// integral (5.0 counts as 5); its value, or nothing.
std::optional<std::uint64_t> ZTNumber(const json::Json& value) noexcept;

// The UTF-8 bytes of a JSON string of at most 1048576 UTF-16 code units and
// 1048576 UTF-8 bytes; nothing for anything else. An empty string gives
// empty bytes.
std::optional<std::string> ZTBytes(const json::Json& value);

struct ZTRequest {
  std::string request_id;
  std::string filename;
  std::string bytes;  // the text, UTF-8
  std::uint64_t expires_at = 0;
};

// A request text of exactly the keys requestId, filename, mimeType, encoding,
// text, byteLength and expiresAt, each valid, with a non-empty text whose
// UTF-8 length is byteLength. The length limit (kMaxRequestBytes) is the
// caller's, checked before anything is read.
std::optional<ZTRequest> ZTRead(std::string_view text);

}  // namespace zorvik::text_export
