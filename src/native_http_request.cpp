/*
 * Turns a command's `input` into a NativeRequest, checks it against the command-layer limits and
 * writes it back as compact JSON for the transport. The dossiers path test sets every size limit:
 * it raises the body, request-text and answer limits at once. decode_native_request runs first,
 * within_limits next and encode_native_request last, whose own size check can only be made on the
 * written text.
 */
#include "src/native_http_request.hpp"

#include "common/request_id.hpp"
#include "src/command_record.hpp"

namespace zorvik::native_http {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kDossiers = "/v1/app/dossiers";
// Upper bound for expiresAt: larger values still decode, but within_limits refuses them.
constexpr std::uint64_t kExpiresMax = 9007199254740991ULL;  // 2^53 - 1
// Upper bound for timeoutMs; zero is refused separately, so the accepted range is 1 to 120000.
constexpr std::uint64_t kTimeoutMax = 120000;

}  // namespace

std::optional<NativeRequest> decode_native_request(const Json& input, std::string& error) {
  using commands::read_optional_text;
  using commands::read_text;
  using commands::read_unsigned;
  const auto& keys = kNativeRequestKeys;
  // The values are read by position below, v[i] with keys[i].
  const auto values = commands::record_fields(input, keys, "NativeRequest", error);
  if (!values) return std::nullopt;
  const auto& v = *values;
  NativeRequest request;
  // The && chain stops at the first failing key, so `error` names only that key and later keys are
  // never read.
  const bool read = read_text(v[0], keys[0], request.request_id, error) &&
                    read_text(v[1], keys[1], request.path, error) &&
                    read_text(v[2], keys[2], request.method, error) &&
                    read_optional_text(v[3], keys[3], request.authorization, error) &&
                    read_optional_text(v[4], keys[4], request.idempotency_key, error) &&
                    read_optional_text(v[5], keys[5], request.if_match, error) &&
                    read_optional_text(v[6], keys[6], request.body, error) &&
                    read_unsigned(v[7], keys[7], request.timeout_ms, error) &&
                    read_unsigned(v[8], keys[8], request.expires_at, error);
  if (!read) return std::nullopt;
  return request;
}

bool dossiers_path(std::string_view path) noexcept {
  if (path == kDossiers) return true;
  // The length test comes first, so a longer or shorter path never reaches the id check:
  // "/v1/app/dossiers/" plus a 36-byte id gives 16 + 1 + 36 = 53 bytes.
  return path.size() == kDossiers.size() + 1 + 36 && path.starts_with(kDossiers) &&
         path[kDossiers.size()] == '/' && is_request_id(path.substr(kDossiers.size() + 1));
}

bool request_id_bytes(std::string_view request_id) noexcept {
  // The id is later passed on with c_str(), where an inner NUL byte would cut it short.
  return request_id.size() == 36 && request_id.find('\0') == std::string_view::npos;
}

bool within_limits(const NativeRequest& request) noexcept {
  auto at_most = [](const std::optional<std::string>& value, std::size_t limit) {
    return !value || value->size() <= limit;
  };
  // Example: a 50000-byte body passes on "/v1/app/dossiers" but fails on any other path, token
  // mode included.
  const std::size_t body_limit = dossiers_path(request.path) ? 160000 : 20000;
  return request_id_bytes(request.request_id)                                   // 1
         && request.path.size() <= 256 && request.method.size() <= 6            // 2
         && at_most(request.authorization, 80) && at_most(request.idempotency_key, 128) &&
         at_most(request.if_match, 80)                                          // 3
         && at_most(request.body, body_limit)                                   // 4
         && request.expires_at <= kExpiresMax && request.timeout_ms >= 1 &&
         request.timeout_ms <= kTimeoutMax;                                     // 5
}

std::size_t request_text_limit(std::string_view path) noexcept {
  return dossiers_path(path) ? 1000000 : 131072;
}

std::optional<std::string> encode_native_request(const NativeRequest& request) {
  // ordered_json keeps insertion order, so keys come out in the struct's order; absent optional
  // fields are left out rather than written as null.
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["requestId"] = request.request_id;
  record["path"] = request.path;
  record["method"] = request.method;
  if (request.authorization) record["authorization"] = *request.authorization;
  if (request.idempotency_key) record["idempotencyKey"] = *request.idempotency_key;
  if (request.if_match) record["ifMatch"] = *request.if_match;
  if (request.body) record["body"] = *request.body;
  record["timeoutMs"] = request.timeout_ms;
  record["expiresAt"] = request.expires_at;
  std::string text;
  try {
    // Compact, UTF-8 kept as is; a text that is not UTF-8 throws and fails.
    text = record.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // Checked after writing because escaping can make the text longer than its fields; the written
  // record, not the raw body, must fit.
  if (text.size() > request_text_limit(request.path)) return std::nullopt;
  return text;
}

std::size_t answer_text_limit(std::string_view path) noexcept {
  return dossiers_path(path) ? 22000000 : 1500000;
}

}  // namespace zorvik::native_http
