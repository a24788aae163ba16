/*
 * Checks one NativeRequest JSON text before admission and reads it into a ZHRequest. ZHReadRequest
 * applies the size rule and strict parse (ZHParseRequestText), then ZHValidate, then copies the
 * fields out. ZHValidate checks the key set, identifier, path length, method, the two numbers and
 * the timeout ceiling, then passes to token_rules or app_rules. In app mode ZHRouteFor classifies
 * the path with ZHPathOf and picks a kRoutes row; that row decides which headers and body must be
 * present. Each pattern test builds its RE2 once as a function-local static, and ZHPrepareRules
 * can build the common ones ahead of the first request.
 */
#include "transport/zh_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <re2/re2.h>
#include <zorvik/build_constants.hpp>

#include "common/utf.hpp"

namespace zorvik::transport {
namespace {

using json::Json;

constexpr std::string_view kDossiers = "/v1/app/dossiers";
// The trailing slash means the bare "/v1/app/dialogue/requests" never passes this prefix test;
// ZHPathOf matches that path exactly before it gets here.
constexpr std::string_view kDialogueItemPrefix = "/v1/app/dialogue/requests/";

// A token form: a fixed prefix of the build, then 43 URL-safe Base64 characters.
std::string token_pattern(std::string_view prefix) {
  // QuoteMeta escapes any regex metacharacters in the prefix so it matches literally, and the ^
  // and $ anchors make the whole text match or nothing.
  return '^' + RE2::QuoteMeta(re2::StringPiece(prefix.data(), prefix.size())) + "[A-Za-z0-9_-]{43}$";
}

// Splits like NSString's componentsSeparatedByString: n separators give n + 1
// pieces, empty ones included.
std::vector<std::string_view> components(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    // Example: "/a//b" yields "", "a", "", "b"; a leading separator gives an empty first piece,
    // and a trailing one gives an empty last piece.
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

ZHPathKind dialogue_path(std::string_view path) {
  if (!path.starts_with(kDialogueItemPrefix)) return ZHPathKind::none;
  // A trailing slash on an item path gives 7 pieces with an empty last one, which is neither
  // action, so the path is none.
  const auto parts = components(path, '/');
  // "", "v1", "app", "dialogue", "requests", id [, action]
  if (parts.size() == 6 && ZHId(parts[5])) return ZHPathKind::dialogue_item;
  if (parts.size() == 7 && ZHId(parts[5])) {
    if (parts[6] == "dispatch") return ZHPathKind::dialogue_dispatch;
    if (parts[6] == "recover") return ZHPathKind::dialogue_recover;
  }
  return ZHPathKind::none;
}

// The app-mode route table; anything else is refused.
constexpr std::array<ZHRoute, 12> kRoutes{{
    {ZHPathKind::me, "GET", false, false, 0, 30000},
    {ZHPathKind::capabilities, "GET", false, false, 0, 30000},
    {ZHPathKind::dialogue_item, "GET", false, false, 0, 30000},
    {ZHPathKind::dialogue_quotes, "POST", true, false, 20000, 30000},
    {ZHPathKind::dialogue_requests, "POST", true, false, 20000, 30000},
    {ZHPathKind::dialogue_dispatch, "POST", false, false, 20000, 120000},
    {ZHPathKind::dialogue_recover, "POST", false, false, 20000, 30000},
    {ZHPathKind::dossiers, "GET", false, false, 0, 30000},
    {ZHPathKind::dossiers, "POST", true, false, 160000, 30000},
    {ZHPathKind::dossier_item, "GET", false, false, 0, 30000},
    {ZHPathKind::dossier_item, "PUT", true, true, 160000, 30000},
    {ZHPathKind::dossier_item, "DELETE", true, true, 0, 30000},
}};

const Json* field(const Json& record, std::string_view key) {
  const auto it = record.find(key);
  // A null answer means the key is absent.
  return it == record.end() ? nullptr : &*it;
}

// An optional header value: absent, or a text matching `form`.
bool header(const Json& record, std::string_view key, bool required, bool (*form)(std::string_view)) {
  const Json* value = field(record, key);
  // A header the route does not require must be absent altogether; a present value is refused even
  // if it matches the form.
  if (!required) return value == nullptr;
  if (value == nullptr) return false;
  // A present value that is not text is refused.
  const auto text = json::as_text(*value);
  return text && form(*text);
}

bool app_rules(const Json& record, std::string_view path, std::string_view method) {
  // The row is chosen by path kind and the exact method text, so PUT on "/v1/app/dossiers" or a
  // lowercase "get" finds no row and is refused.
  const auto route = ZHRouteFor(path, method);
  if (!route) return false;
  const Json* authorization = field(record, "authorization");
  // Every app route needs "Bearer " followed by a whole access token.
  if (authorization == nullptr || !json::as_text(*authorization) || !ZHBearer(*json::as_text(*authorization))) {
    return false;
  }
  if (!header(record, "idempotencyKey", route->idempotency_key, ZHIdempotencyKey)) return false;
  if (!header(record, "ifMatch", route->if_match, ZHVersionTag)) return false;
  const Json* body = field(record, "body");
  // A limit of 0 means the body must be absent, as for every GET route and for DELETE.
  if (route->body_limit == 0) return body == nullptr;
  if (body == nullptr) return false;
  // The body is a JSON text inside the record; it is bounded in bytes and UTF-16 units and must
  // itself parse strictly to an object.
  const auto bytes = ZHBytes(*body, route->body_limit);
  if (!bytes) return false;
  const auto parsed = json::parse_strict(*bytes);
  return parsed && parsed->is_object();
}

bool token_rules(const Json& record, std::string_view path, std::string_view method) {
  const ZHPathKind kind = ZHPathOf(path);
  if (kind != ZHPathKind::oauth_token && kind != ZHPathKind::oauth_revoke) return false;
  if (method != "POST") return false;
  // Token mode refuses all three headers, whatever their values.
  if (field(record, "authorization") || field(record, "idempotencyKey") || field(record, "ifMatch")) return false;
  const Json* body = field(record, "body");
  // The second argument is true only for the revoke path.
  return body != nullptr && ZHForm(*body, path.ends_with("/revoke"));
}

}  // namespace

std::optional<std::uint64_t> ZHNumberValue(const Json& value) noexcept {
  // nlohmann keeps booleans apart from numbers, so is_number() never sees one.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > 0 && v <= kNumberMax) return v;
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // Zero and negative integers are refused; a positive int64 value fits uint64 unchanged.
    if (v > 0 && static_cast<std::uint64_t>(v) <= kNumberMax) return static_cast<std::uint64_t>(v);
    return std::nullopt;
  }
  if (value.is_number_float()) {
    // Range first: converting a float beyond 2^64 to an integer is undefined.
    const double v = value.get<double>();
    // Written as negated comparisons so NaN, for which every comparison is false, is refused as
    // well; 2^53 - 1 is exact as a double.
    if (!(v > 0.0) || !(v <= static_cast<double>(kNumberMax))) return std::nullopt;
    const auto integral = static_cast<std::uint64_t>(v);
    // Example: 1.5 converts to 1, and 1.0 differs from 1.5, so it is refused; 1000.0 converts to
    // 1000 and passes.
    if (static_cast<double>(integral) != v) return std::nullopt;
    return integral;
  }
  return std::nullopt;
}

bool ZHNumber(const Json& value) noexcept { return ZHNumberValue(value).has_value(); }

std::optional<std::string_view> ZHBytes(const Json& value, std::size_t limit) noexcept {
  const auto text = json::as_text(value);
  // The byte length is tested first because it is cheap.
  if (!text || text->size() > limit) return std::nullopt;
  const auto units = utf::utf16_length(*text);
  // An empty answer from utf16_length refuses the text; the returned view points into the value's
  // storage.
  if (!units || *units > limit) return std::nullopt;
  return text;
}

bool ZHDossiers(std::string_view path) noexcept { return path == kDossiers; }

bool ZHDossierId(std::string_view path) noexcept {
  try {
    // Lowercase hex in 8-4-4-4-12 groups, with 4 as the version digit and 8, 9, a or b leading the
    // fourth group.
    static const RE2 pattern(
        "^/v1/app/dossiers/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return ZHMatch(path, pattern);
  } catch (...) {
    return false;
  }
}

bool ZHDossiersPath(std::string_view path) noexcept { return ZHDossiers(path) || ZHDossierId(path); }

bool ZHAccessToken(std::string_view text) noexcept {
  try {
    // Built once per process from the build's access prefix.
    static const RE2 pattern(token_pattern(build::kAccessTokenPrefix));
    return ZHMatch(text, pattern);
  } catch (...) {
    return false;
  }
}

bool ZHRefreshToken(std::string_view text) noexcept {
  try {
    static const RE2 pattern(token_pattern(build::kRefreshTokenPrefix));
    return ZHMatch(text, pattern);
  } catch (...) {
    return false;
  }
}

bool ZHBearer(std::string_view text) noexcept {
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme is case-sensitive with exactly one space, and everything after it must be the
  // token.
  return text.starts_with(kScheme) && ZHAccessToken(text.substr(kScheme.size()));
}

bool ZHIdempotencyKey(std::string_view text) noexcept {
  try {
    static const RE2 pattern("^[A-Za-z0-9_-]{16,128}$");
    return ZHMatch(text, pattern);
  } catch (...) {
    return false;
  }
}

bool ZHVersionTag(std::string_view text) noexcept {
  try {
    static const RE2 pattern("^\"qda1-[0-9a-f]{64}\"$");
    return ZHMatch(text, pattern);
  } catch (...) {
    return false;
  }
}

ZHPathKind ZHPathOf(std::string_view path) noexcept {
  try {
    // Fixed paths are compared exactly first, then the dossier forms, then the dialogue item
    // forms.
    if (path == "/v1/app/me") return ZHPathKind::me;
    if (path == "/v1/app/capabilities") return ZHPathKind::capabilities;
    if (path == "/v1/app/dialogue/quotes") return ZHPathKind::dialogue_quotes;
    if (path == "/v1/app/dialogue/requests") return ZHPathKind::dialogue_requests;
    if (path == "/v1/app/oauth/token") return ZHPathKind::oauth_token;
    if (path == "/v1/app/oauth/revoke") return ZHPathKind::oauth_revoke;
    if (ZHDossiers(path)) return ZHPathKind::dossiers;
    if (ZHDossierId(path)) return ZHPathKind::dossier_item;
    return dialogue_path(path);
  } catch (...) {
    return ZHPathKind::none;
  }
}

std::optional<ZHRoute> ZHRouteFor(std::string_view path, std::string_view method) noexcept {
  const ZHPathKind kind = ZHPathOf(path);
  if (kind == ZHPathKind::none) return std::nullopt;
  // The first row matching both kind and method wins; dossiers and dossier_item each have several
  // rows that differ only by method.
  for (const auto& route : kRoutes) {
    if (route.path == kind && route.method == method) return route;
  }
  return std::nullopt;
}

bool ZHValidate(const Json& record, bool token) {
  // 1. An object of 5 to 9 keys, each one of the nine.
  if (!record.is_object() || record.size() < 5 || record.size() > 9) return false;
  for (const auto& [key, _] : record.items()) {
    // Any key outside the nine refuses the record.
    if (std::find(std::begin(kRequestKeys), std::end(kRequestKeys), key) == std::end(kRequestKeys)) return false;
  }
  // 2. Identifier, path, method and the two numbers.
  const Json* request_id = field(record, "requestId");
  const Json* path_value = field(record, "path");
  const Json* method_value = field(record, "method");
  const Json* timeout_value = field(record, "timeoutMs");
  const Json* expires_value = field(record, "expiresAt");
  if (!request_id || !path_value || !method_value || !timeout_value || !expires_value) return false;
  if (!ZHId(*request_id)) return false;
  const auto path = json::as_text(*path_value);
  if (!path) return false;
  const auto path_units = utf::utf16_length(*path);
  // Example: a path of 257 UTF-16 units is refused.
  if (!path_units || *path_units > kPathMaxUnits) return false;
  const auto method = json::as_text(*method_value);
  if (!method) return false;
  const auto timeout = ZHNumberValue(*timeout_value);
  // expiresAt is only checked as a valid number here and is not compared with a clock.
  if (!timeout || !ZHNumber(*expires_value)) return false;
  // 3. Only the dispatch of a dialogue request may take two minutes.
  const std::uint64_t timeout_max =
      ZHPathOf(*path) == ZHPathKind::dialogue_dispatch ? kDispatchTimeoutMaxMs : kTimeoutMaxMs;
  if (*timeout > timeout_max) return false;
  // 4 and 5. The rules of the mode.
  return token ? token_rules(record, *path, *method) : app_rules(record, *path, *method);
}

void ZHPrepareRules() noexcept {
  // A well-formed identifier used only to run the patterns once; every match result is ignored.
  constexpr std::string_view kId = "00000000-0000-4000-8000-000000000000";
  try {
    ZHMatch(kId, ZHIdPattern());
    // Forty-three 'A' characters make a matching bearer, so the match runs through the whole
    // pattern.
    ZHBearer("Bearer " + std::string(build::kAccessTokenPrefix) + std::string(43, 'A'));
    ZHDossierId(std::string(kDossiers) + '/' + std::string(kId));
  } catch (...) {
    // The first request builds what is missing.
  }
}

std::optional<Json> ZHParseRequestText(std::string_view text, bool token) {
  if (text.size() > kRequestTextMax) return std::nullopt;
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::nullopt;
  // Parsing comes first because the dossiers path is read from inside the record. Example: a
  // 200000-byte text is refused in token mode or without a dossiers path.
  if (text.size() > kRequestTextSmallMax) {
    if (token || !parsed->is_object()) return std::nullopt;
    const auto it = parsed->find("path");
    if (it == parsed->end()) return std::nullopt;
    const auto path = json::as_text(*it);
    if (!path || !ZHDossiersPath(*path)) return std::nullopt;
  }
  return parsed;
}

std::optional<ZHRequest> ZHReadRequest(std::string_view text, bool token) {
  const auto record = ZHParseRequestText(text, token);
  if (!record || !ZHValidate(*record, token)) return std::nullopt;
  // Dereferences as_text without a check, relying on ZHValidate having refused non-text values for
  // these keys.
  auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const Json* value = field(*record, key);
    if (value == nullptr) return std::nullopt;
    return std::string(*json::as_text(*value));
  };
  ZHRequest request;
  request.token = token;
  request.request_id = *text_of("requestId");
  request.path = *text_of("path");
  request.method = *text_of("method");
  request.authorization = text_of("authorization");
  request.idempotency_key = text_of("idempotencyKey");
  request.if_match = text_of("ifMatch");
  request.body = text_of("body");
  // ZHValidate already accepted both numbers, so these dereferences hold a value.
  request.timeout_ms = *ZHNumberValue(*field(*record, "timeoutMs"));
  request.expires_at = *ZHNumberValue(*field(*record, "expiresAt"));
  return request;
}

}  // namespace zorvik::transport
