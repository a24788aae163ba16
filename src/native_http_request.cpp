#include "src/native_http_request.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "common/request_id.hpp"
#include "common/strict_json.hpp"

namespace zorvik::native_http {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kDossiers = "/v1/app/dossiers";
constexpr std::uint64_t kExpiresMax = 9007199254740991ULL;  // 2^53 - 1
constexpr std::uint64_t kTimeoutMax = 120000;

std::string key_text(std::string_view key) { return "`" + std::string(key) + "`"; }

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

bool optional_text(const Json* value, std::string_view key, std::optional<std::string>& out, std::string& error) {
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  if (!value->is_string()) {
    error = "invalid type for " + key_text(key) + ": expected a string or null";
    return false;
  }
  out = value->get<std::string>();
  return true;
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

// The nine values in key order; nullptr stands for an absent key.
std::optional<NativeRequest> decode_fields(const std::array<const Json*, 9>& values, std::string& error) {
  NativeRequest request;
  if (required_text(values[0], "requestId", request.request_id, error) &&
      required_text(values[1], "path", request.path, error) &&
      required_text(values[2], "method", request.method, error) &&
      optional_text(values[3], "authorization", request.authorization, error) &&
      optional_text(values[4], "idempotencyKey", request.idempotency_key, error) &&
      optional_text(values[5], "ifMatch", request.if_match, error) &&
      optional_text(values[6], "body", request.body, error) &&
      required_unsigned(values[7], "timeoutMs", request.timeout_ms, error) &&
      required_unsigned(values[8], "expiresAt", request.expires_at, error)) {
    return request;
  }
  return std::nullopt;
}

}  // namespace

std::optional<NativeRequest> decode_native_request(const Json& input, std::string& error) {
  std::array<const Json*, 9> values{};
  if (input.is_object()) {
    for (const auto& [key, value] : input.items()) {
      const auto* at = std::find(std::begin(kNativeRequestKeys), std::end(kNativeRequestKeys), key);
      if (at == std::end(kNativeRequestKeys)) {
        error = "unknown field " + key_text(key);
        return std::nullopt;
      }
      values[at - std::begin(kNativeRequestKeys)] = &value;
    }
  } else if (input.is_array()) {
    if (input.size() != 9) {
      error = "invalid length " + std::to_string(input.size()) + ", expected an array of 9 values";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < 9; ++i) values[i] = &input[i];
  } else {
    error = "invalid type: expected a NativeRequest object";
    return std::nullopt;
  }
  return decode_fields(values, error);
}

bool dossiers_path(std::string_view path) noexcept {
  if (path == kDossiers) return true;
  return path.size() == kDossiers.size() + 1 + 36 && path.starts_with(kDossiers) &&
         path[kDossiers.size()] == '/' && is_request_id(path.substr(kDossiers.size() + 1));
}

bool request_id_bytes(std::string_view request_id) noexcept {
  return request_id.size() == 36 && request_id.find('\0') == std::string_view::npos;
}

bool within_limits(const NativeRequest& request) noexcept {
  auto at_most = [](const std::optional<std::string>& value, std::size_t limit) {
    return !value || value->size() <= limit;
  };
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
  if (text.size() > request_text_limit(request.path)) return std::nullopt;
  return text;
}

std::size_t answer_text_limit(std::string_view path) noexcept {
  return dossiers_path(path) ? 22000000 : 1500000;
}

}  // namespace zorvik::native_http
