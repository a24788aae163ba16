#pragma once
// The one HTTPS exchange of each files operation, as pure functions the
// engine calls at each of its steps: the exchange table, the URL request,
// the checks of the response head and of each chunk, and the checks of the
// whole body that turn it into the operation's result.
//
//   const auto exchange = FilesExchange::fetch(dossier, record);
//   auto request = build_request(exchange, session, nullptr, timeout_ms);
//   const auto accepted = accept_head(exchange, head);          // on the response head
//   if (!chunk_fits(chunks, bytes, chunk.size(), exchange.limit)) refuse();
//   const auto result = finish_fetch(record, body);             // on the io queue

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dossier_files/files_model.hpp"
#include "dossier_files/files_network.hpp"

namespace zorvik::dossier_files {

using ZorvikDossierFiles::Failure;
using ZorvikDossierFiles::Metadata;
using ZorvikDossierFiles::Session;
using ZorvikDossierFiles::Upload;

// The result of a successful operation.
struct ListOutput {  // list: the dossier's records, in the service's order
  std::vector<Metadata> records;
  friend bool operator==(const ListOutput&, const ListOutput&) = default;
};
struct MemoryOutput {  // fetch: the document's bytes
  std::string bytes;
  friend bool operator==(const MemoryOutput&, const MemoryOutput&) = default;
};
struct UploadedOutput {  // upload: the stored record and whether it was there already
  Metadata document;
  bool duplicate = false;
  friend bool operator==(const UploadedOutput&, const UploadedOutput&) = default;
};
using Output = std::variant<ListOutput, MemoryOutput, UploadedOutput>;

enum class FilesOperationKind { list, fetch, upload };

// At most this many body chunks per exchange.
inline constexpr std::uint64_t kMaxChunks = 4096;

// One row of the exchange table, filled in for one operation.
struct FilesExchange {
  FilesOperationKind kind = FilesOperationKind::list;
  std::string method;   // GET, or PUT for an upload
  std::string url;      // origin + "/v1/app/dossiers/<dossier>/documents" [+ "?document=<id>"]
  std::string accept;   // the fetched record's type, else "application/json"
  std::uint64_t limit = 0;  // body bytes: the record's size for a fetch, else maximumListBytes

  // 200; an upload also 201 (a new document; 200 is a duplicate).
  bool success(int status) const noexcept;

  // Both identifiers have passed `uuid`, so the URL needs no escaping.
  static FilesExchange list(std::string_view dossier);
  static FilesExchange fetch(std::string_view dossier, const Metadata& record);
  static FilesExchange upload(std::string_view dossier);
};

// A document name for "X-Document-Name": each UTF-8 byte outside A-Z, a-z,
// 0-9 and "-_.!~*'()" written as "%" and two upper-case hexadecimal digits.
std::string percent_encoded_name(std::string_view name);

// The URL request: the exchange's method and URL, no cache, no cookies, the
// timeout, and exactly these fields: Authorization ("Bearer " + bearer),
// Accept-Encoding ("identity"), Accept, X-Zorvik-App ("macos/" + version);
// for an upload also Content-Type (its type) and X-Document-Name, with its
// bytes as the body. `upload` is required for an upload and ignored otherwise.
DossierUrlRequest build_request(const FilesExchange& exchange, const Session& session, const Upload* upload,
                                std::uint64_t timeout_ms);

// Every check of the response head: the exact URL, the status, no Location
// and no Access-Control-Allow-Origin, Cache-Control with no-store, nosniff,
// no-referrer, no content coding, the type (for a fetch also an attachment
// and a sandbox policy), and an announced length within the limit (for a
// fetch, exactly the record's size). Nothing when any check fails.
struct AcceptedHead {
  std::optional<std::uint64_t> announced;  // the Content-Length, when there is one
};
std::optional<AcceptedHead> accept_head(const FilesExchange& exchange, const DossierResponse& head);

// Whether one more chunk of `length` bytes may be kept after `chunks` chunks
// holding `bytes` bytes.
bool chunk_fits(std::uint64_t chunks, std::uint64_t bytes, std::uint64_t length, std::uint64_t limit) noexcept;

// The whole body, once the exchange has ended: the result, or nothing.
std::optional<Output> finish_list(std::string_view body);
std::optional<Output> finish_fetch(const Metadata& record, std::string body);
// What the engine keeps of the upload for the reply's check.
struct UploadEcho {
  std::string sha256;
  std::string mime;
  std::uint64_t size = 0;
};
std::optional<Output> finish_upload(int status, const UploadEcho& upload, std::string_view body);

}  // namespace zorvik::dossier_files
