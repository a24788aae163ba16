#pragma once
// The pure part of the dossier-files commands: the FilesRequest record as
// the shell decodes it from `input`, the command layer's own rules
// (`bounded`), the compact text handed to the bridge with its operation code,
// and the check of the result's shape. No GTK and no bridge here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/files_operation.hpp"

namespace zorvik::files_commands {

using commands::FilesOperation;

// The one error text of the three commands.
inline constexpr std::string_view kUnconfirmed = "DOSSIER_FILES_UNCONFIRMED";

// Fields in the order of their keys, which is also the order in which the
// record is written again for the bridge. An optional key that is absent or
// null is nothing.
struct FilesRequest {
  std::string request_id;                   // requestId
  std::string session_id;                   // sessionId
  std::string document_id;                  // documentId
  std::string bearer;                       // bearer
  std::uint64_t expires_at = 0;             // expiresAt
  std::uint64_t timeout_ms = 0;             // timeoutMs
  std::optional<std::string> dossier_id;    // dossierId
  std::optional<nlohmann::json> metadata;   // metadata: any value; the bridge judges it
  std::optional<std::string> handle;        // handle: read, then refused for every operation
  std::optional<nlohmann::json> upload;     // upload: any value; the bridge judges it
  std::optional<std::string> bytes;         // bytes: the document in Base64

  friend bool operator==(const FilesRequest&, const FilesRequest&) = default;
};

inline constexpr std::string_view kFilesRequestKeys[] = {
    "requestId", "sessionId", "documentId", "bearer", "expiresAt", "timeoutMs",
    "dossierId", "metadata",  "handle",     "upload", "bytes"};

// Decodes `input` as the shell does: an object holding only the eleven keys
// (the six first required; texts as JSON strings, expiresAt and timeoutMs
// JSON integers from 0 to 2^64 - 1), or an array of exactly eleven values in
// key order (null for an absent optional value). Repeated keys never reach
// here: the message reader refuses them. On failure sets `error` to a short
// reason naming the key.
std::optional<FilesRequest> decode_files_request(const nlohmann::json& input, std::string& error);

// A lower-case version-4 UUID, byte by byte.
bool uuid_bytes(std::string_view text) noexcept;

// The command's own rules: the three identifiers are UUIDs, the bearer an
// access token, 1 <= timeoutMs <= 30000, 1 <= expiresAt <= 2^53 - 1, and the
// keys of the operation: dossierId for all three; metadata (an object of 8
// entries) for a fetch alone; upload (an object of 4 entries) and bytes (at
// most 13981016 bytes) for an upload alone; handle never.
bool bounded(const FilesRequest& request, FilesOperation operation) noexcept;

// The bridge's operation code: 0 list, 3 fetch, 4 upload.
std::int32_t native_code(FilesOperation operation) noexcept;

// The longest text written for the bridge: 14100000 bytes for an upload,
// 32768 otherwise.
std::size_t request_text_limit(FilesOperation operation) noexcept;

// The longest result text the bridge may answer: 14100000 bytes for a
// fetch, 65536 otherwise.
std::size_t result_text_limit(FilesOperation operation) noexcept;

// The record as compact JSON in key order, absent optional values left out;
// nothing when it cannot be written or passes request_text_limit.
std::optional<std::string> encode_files_request(const FilesRequest& request, FilesOperation operation);

// The bridge's result text as JSON, read strictly (one value, no repeated
// key). A fetch's text, {"bytes":"<Base64>"}, is up to 14 MB of characters
// that need no unescaping: that one shape is taken directly instead of
// character by character through the general reader, to the same value.
std::optional<nlohmann::json> parse_result(std::string_view text, FilesOperation operation);

// The result's shape: list {"attachments": an array of at most 20}; fetch
// {"bytes": a text of at most 13981016 bytes}; upload {"document": an object
// of 8 entries, "duplicate": a boolean}. Nothing more, nothing less.
bool result_matches(const nlohmann::json& result, FilesOperation operation);

}  // namespace zorvik::files_commands
