#pragma once
// What the files bridge reads and writes across the C boundary: the request
// it rebuilds from the page's JSON object under exact rules, and the result
// text it hands back for a successful operation.
//
//   const auto request = FilesBridgeRequest::from(object, kFilesFetch);   // nothing: refused
//   const auto text = files_result_text(output, kFilesFetch);              // compact, sorted keys
//   if (text && !contains_ignoring_case(*text, request->session.bearer)) deliver(*text);
//
// Pure values and functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"
#include "dossier_files/files_exchange.hpp"
#include "dossier_files/files_model.hpp"

namespace zorvik::dossier_files {

// The operation codes of the boundary: no other code is accepted.
inline constexpr std::int32_t kFilesList = 0;
inline constexpr std::int32_t kFilesFetch = 3;
inline constexpr std::int32_t kFilesUpload = 4;

// The longest result text: a fetched document of 10485760 bytes in Base64
// with its wrapping fits below the first; list and upload results below the
// second.
inline constexpr std::size_t kMaxFetchResultBytes = 14100000;
inline constexpr std::size_t kMaxResultBytes = 65536;
std::size_t result_limit(std::int32_t code) noexcept;

// The longest `expiresAt` and `timeoutMs` a request may carry.
inline constexpr std::uint64_t kMaxRequestExpiresAt = 9007199254740991ULL;  // 2^53 - 1
inline constexpr std::uint64_t kMaxRequestTimeoutMs = 30000;

// One request, rebuilt from the page's object.
struct FilesBridgeRequest {
  std::string id;                      // requestId
  ZorvikDossierFiles::Session session; // sessionId, documentId, bearer, expiresAt; the files scope
  std::string dossier;                 // dossierId
  std::optional<ZorvikDossierFiles::Metadata> metadata;  // fetch
  std::optional<ZorvikDossierFiles::Upload> upload;      // upload: the decoded, checked document
  std::uint64_t timeout = 0;           // ms, 1 to 30000

  // From an object with exactly the keys of the operation: requestId,
  // sessionId, documentId, bearer, expiresAt, timeoutMs and dossierId, plus
  // metadata for a fetch, upload and bytes for an upload. Identifiers are
  // lower-case version-4 UUIDs, the bearer an access token, the numbers
  // JSON numbers (never booleans), integral, 1 to their maximum. The record
  // and the upload pass their strict builders (the upload's Base64 is
  // decoded and its size and digest checked here). Nothing for anything else.
  static std::optional<FilesBridgeRequest> from(const json::Json& object, std::int32_t code);
};

// The result object of a successful operation, as compact UTF-8 JSON with
// every object's keys sorted and "/" never escaped: {"attachments":[...]},
// {"bytes":"<Base64>"} or {"document":{...},"duplicate":b}. Nothing when the
// output does not belong to the operation, the text cannot be written or it
// passes result_limit(code).
std::optional<std::string> files_result_text(Output output, std::int32_t code);

// Whether `text` holds `needle`, ASCII letter case ignored. An empty needle
// is held by every text.
bool contains_ignoring_case(std::string_view text, std::string_view needle);

}  // namespace zorvik::dossier_files
