/*
 * Builds and checks the single HTTP exchange of each files operation. A FilesExchange factory
 * fills one row (kind, method, URL, Accept type, byte limit), and each later step reads that row.
 * build_request turns it into the request. accept_head vets the response head against it, and
 * chunk_fits bounds the growing body by its limit. finish_list, finish_fetch or finish_upload then
 * turn the whole body into an Output. The functions keep no state, and each check answers nothing
 * on failure, so the caller sees either a result or its absence.
 */
#include "dossier_files/files_exchange.hpp"

#include <limits>

#include "common/sha256.hpp"
#include "dossier_files/files_bodies.hpp"
#include "dossier_files/files_constants.hpp"

namespace zorvik::dossier_files {
namespace {

using namespace ZorvikDossierFiles;

// The Accept type of list and upload, and the only reply type they take, with or without ";
// charset=utf-8".
constexpr std::string_view kJson = "application/json";

std::string documents_url(std::string_view dossier) {
  std::string url(origin);
  url += "/v1/app/dossiers/";
  url += dossier;
  url += "/documents";
  return url;
}

// `value` split at `separator`, each part lower-cased and stripped of spaces
// and tabs at both ends, holds `token`.
bool has_part(std::string_view value, char separator, std::string_view token) {
  // Lower-casing first makes the match case-blind. For example, "Private, No-Store" splits at ','
  // into "private" and " no-store", and the second strips to "no-store", which matches. The loop
  // ends on the last part, where find answers npos.
  const std::string text = lowered(value);
  std::string_view rest(text);
  for (;;) {
    const std::size_t at = rest.find(separator);
    std::string_view part = rest.substr(0, at);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (part == token) return true;
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + 1);
  }
}

bool lowered_is(std::optional<std::string_view> value, std::string_view expected) {
  return value && lowered(*value) == expected;
}

bool type_accepted(const FilesExchange& exchange, std::string_view type) {
  const std::string value = lowered(type);
  // List and upload replies must be JSON. A fetch must carry the record's own type, and a
  // plain-text record also takes the UTF-8 charset form.
  if (exchange.kind != FilesOperationKind::fetch) return value == kJson || value == "application/json; charset=utf-8";
  return value == exchange.accept || (exchange.accept == kTextType && value == "text/plain; charset=utf-8");
}

// One or more digits, read as a signed 64-bit integer.
std::optional<std::uint64_t> content_length(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test runs before multiplying, so value * 10 + digit never passes kMax. With value
    // 922337203685477580, digit 7 gives exactly kMax, while digit 8 fails because (kMax - 8) / 10
    // is 922337203685477579.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool FilesExchange::success(int status) const noexcept {
  // A list or fetch takes only 200. finish_upload then needs the status to agree with the reply's
  // duplicate flag.
  return status == 200 || (kind == FilesOperationKind::upload && status == 201);
}

FilesExchange FilesExchange::list(std::string_view dossier) {
  return {FilesOperationKind::list, "GET", documents_url(dossier), std::string(kJson), maximumListBytes};
}

FilesExchange FilesExchange::fetch(std::string_view dossier, const Metadata& record) {
  // The limit is the record's declared size, and accept_head makes a present Content-Length equal
  // it exactly.
  return {FilesOperationKind::fetch, "GET", documents_url(dossier) + "?document=" + record.id, record.mime,
          static_cast<std::uint64_t>(record.size_bytes)};
}

FilesExchange FilesExchange::upload(std::string_view dossier) {
  return {FilesOperationKind::upload, "PUT", documents_url(dossier), std::string(kJson), maximumListBytes};
}

std::string percent_encoded_name(std::string_view name) {
  static constexpr std::string_view kKept = "-_.!~*'()";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size() * 3);
  for (char c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      kKept.find(c) != std::string_view::npos;
    if (kept) {
      out += c;
    } else {
      // The unsigned cast keeps bytes of 0x80 and above from shifting as negative chars. For
      // example, é, UTF-8 C3 A9, becomes "%C3%A9".
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

DossierUrlRequest build_request(const FilesExchange& exchange, const Session& session, const Upload* upload,
                                std::uint64_t timeout_ms) {
  DossierUrlRequest request;
  request.url = exchange.url;
  request.reload_ignoring_cache = true;
  request.timeout_ms = timeout_ms;
  request.method = exchange.method;
  request.handle_cookies = false;
  request.headers.set("Authorization", "Bearer " + session.bearer);
  // Asking for no compression matches accept_head, which refuses any Content-Encoding other than
  // identity.
  request.headers.set("Accept-Encoding", "identity");
  request.headers.set("Accept", exchange.accept);
  request.headers.set("X-Zorvik-App", "macos/" + std::string(ZorvikAppBuildProfile::appVersion));
  // A null upload on an upload exchange sends a PUT with no body and no document headers.
  if (exchange.kind == FilesOperationKind::upload && upload != nullptr) {
    request.body = upload->data;
    request.headers.set("Content-Type", upload->mime);
    request.headers.set("X-Document-Name", percent_encoded_name(upload->name));
  }
  return request;
}

std::optional<AcceptedHead> accept_head(const FilesExchange& exchange, const DossierResponse& head) {
  const HeaderMap& fields = head.headers;
  // A head whose URL differs from the request's in any character fails here.
  if (!head.url || *head.url != exchange.url) return std::nullopt;
  if (!exchange.success(head.status)) return std::nullopt;
  if (fields.contains("Location") || fields.contains("Access-Control-Allow-Origin")) return std::nullopt;
  const auto cache = fields.get("Cache-Control");
  if (!cache || !has_part(*cache, ',', "no-store")) return std::nullopt;
  if (!lowered_is(fields.get("X-Content-Type-Options"), "nosniff")) return std::nullopt;
  if (!lowered_is(fields.get("Referrer-Policy"), "no-referrer")) return std::nullopt;
  const auto coding = fields.get("Content-Encoding");
  // An absent Content-Encoding passes, but a present one must read identity.
  if (coding && !lowered_is(coding, "identity")) return std::nullopt;
  const auto type = fields.get("Content-Type");
  if (!type || !type_accepted(exchange, *type)) return std::nullopt;
  if (exchange.kind == FilesOperationKind::fetch) {
    // A document is only ever a download, and never runs as a page.
    const auto disposition = fields.get("Content-Disposition");
    if (!disposition || !disposition->starts_with("attachment; ")) return std::nullopt;
    const auto policy = fields.get("Content-Security-Policy");
    if (!policy || !has_part(*policy, ';', "sandbox")) return std::nullopt;
  }
  // The HTTP layer's derived length and the announced one are both held to the limit, but only the
  // announced one is returned.
  if (head.expected_length && *head.expected_length > exchange.limit) return std::nullopt;
  std::optional<std::uint64_t> announced;
  if (const auto length = fields.get("Content-Length")) {
    announced = content_length(*length);
    if (!announced || *announced > exchange.limit) return std::nullopt;
    // With a limit of 1000, a Content-Length of 999 fails here just as 1001 does. A fetch with no
    // Content-Length at all still passes.
    if (exchange.kind == FilesOperationKind::fetch && *announced != exchange.limit) return std::nullopt;
  }
  return AcceptedHead{announced};
}

bool chunk_fits(std::uint64_t chunks, std::uint64_t bytes, std::uint64_t length, std::uint64_t limit) noexcept {
  // bytes <= limit is tested first, so limit - bytes cannot wrap. With limit 100 and 90 bytes
  // kept, a 10-byte chunk fits and an 11-byte one does not. The chunks test refuses the 4097th
  // chunk.
  return chunks < kMaxChunks && bytes <= limit && length <= limit - bytes;
}

std::optional<Output> finish_list(std::string_view body) {
  auto records = parseList(body);
  if (!records) return std::nullopt;
  return ListOutput{std::move(*records)};
}

std::optional<Output> finish_fetch(const Metadata& record, std::string body) {
  // Cheapest first: the size, then the SHA-256 of the whole body, then the content rule of the
  // declared type.
  if (body.size() != static_cast<std::uint64_t>(record.size_bytes)) return std::nullopt;
  const auto actual = sha256_hex(body);
  if (!actual || *actual != record.sha256) return std::nullopt;
  if (!content_matches_type(record.mime, body)) return std::nullopt;
  return MemoryOutput{std::move(body)};
}

std::optional<Output> finish_upload(int status, const UploadEcho& upload, std::string_view body) {
  auto reply = parse_upload_reply(body);
  if (!reply) return std::nullopt;
  // 201: stored now; 200: the service held the same document already.
  if (status != (reply->duplicate ? 200 : 201)) return std::nullopt;
  const Metadata& stored = reply->document;
  // The stored record must describe the bytes that were sent: its digest, type and size. Its name,
  // kind and id are not compared.
  if (stored.sha256 != upload.sha256 || stored.mime != upload.mime ||
      static_cast<std::uint64_t>(stored.size_bytes) != upload.size) {
    return std::nullopt;
  }
  return UploadedOutput{std::move(reply->document), reply->duplicate};
}

}  // namespace zorvik::dossier_files
