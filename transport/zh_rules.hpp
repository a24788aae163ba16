#pragma once
// The service request rules of the transport: what one
// NativeRequest text may hold before the registry admits it. Every rule is a
// closed test answering yes or no; no refusal says which rule failed.
//
// Reading a request, as the driver does before admission:
//   auto request = ZHReadRequest(text, token);   // text rule, strict parse, ZHValidate
//   if (!request) return nullptr;
//   const ZHLimits limits = ZHLimitsFor(token, request->path);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"
#include "transport/zh_form.hpp"
#include "transport/zh_limits.hpp"
#include "transport/zh_match.hpp"

namespace zorvik::transport {

// Request text rule: at most this many bytes in any case...
inline constexpr std::size_t kRequestTextMax = 1000000;
// ...and above this only in app mode for a dossiers path.
inline constexpr std::size_t kRequestTextSmallMax = 131072;
// 2^53 - 1: the largest integer a JSON number carries exactly.
inline constexpr std::uint64_t kNumberMax = 9007199254740991ULL;
// `path`, in UTF-16 code units.
inline constexpr std::size_t kPathMaxUnits = 256;
// `timeoutMs`: dispatch of a dialogue request, and everything else.
inline constexpr std::uint64_t kDispatchTimeoutMaxMs = 120000;
inline constexpr std::uint64_t kTimeoutMaxMs = 30000;

// The nine keys of NativeRequest, in the order the command layer writes them.
inline constexpr std::string_view kRequestKeys[] = {
    "requestId", "path", "method", "authorization", "idempotencyKey",
    "ifMatch", "body", "timeoutMs", "expiresAt"};

// ZHNumber: a JSON number, never a boolean, greater than 0, at most 2^53 - 1
// and integral. A number written with a fraction part that is zero (1000.0)
// is integral and passes, as the float-equals-integer test lets it.
bool ZHNumber(const json::Json& value) noexcept;
// The value ZHNumber accepts, as an unsigned integer.
std::optional<std::uint64_t> ZHNumberValue(const json::Json& value) noexcept;

// ZHBytes: the UTF-8 bytes of a text whose length is at most `limit` both in
// UTF-16 code units and in UTF-8 bytes and which is well-formed UTF-8. The
// view points into `value`'s own storage.
std::optional<std::string_view> ZHBytes(const json::Json& value, std::size_t limit) noexcept;

// ZHDossiers: exactly "/v1/app/dossiers".
bool ZHDossiers(std::string_view path) noexcept;
// ZHDossierId: "/v1/app/dossiers/" followed by a request-id-shaped identifier.
bool ZHDossierId(std::string_view path) noexcept;
// A dossiers path: either of the two.
bool ZHDossiersPath(std::string_view path) noexcept;

// Whole-text value forms.
bool ZHAccessToken(std::string_view text) noexcept;   // access prefix + 43 of [A-Za-z0-9_-]
bool ZHRefreshToken(std::string_view text) noexcept;  // refresh prefix + 43 of [A-Za-z0-9_-]
bool ZHBearer(std::string_view text) noexcept;        // "Bearer " + access token (57 characters)
bool ZHIdempotencyKey(std::string_view text) noexcept;  // [A-Za-z0-9_-]{16,128}
bool ZHVersionTag(std::string_view text) noexcept;    // "\"qda1-" + 64 of [0-9a-f] + "\""

// The kinds of path the route table knows; anything else is `none`.
enum class ZHPathKind {
  none,
  me,                 // "/v1/app/me"
  capabilities,       // "/v1/app/capabilities"
  dialogue_quotes,    // "/v1/app/dialogue/quotes"
  dialogue_requests,  // "/v1/app/dialogue/requests"
  dialogue_item,      // "/v1/app/dialogue/requests/" + request id
  dialogue_dispatch,  // dialogue item + "/dispatch"
  dialogue_recover,   // dialogue item + "/recover"
  dossiers,           // "/v1/app/dossiers"
  dossier_item,       // "/v1/app/dossiers/" + identifier
  oauth_token,        // "/v1/app/oauth/token" (token mode only)
  oauth_revoke,       // "/v1/app/oauth/revoke" (token mode only)
};
ZHPathKind ZHPathOf(std::string_view path) noexcept;

// One row of the app-mode route table.
struct ZHRoute {
  ZHPathKind path;
  std::string_view method;
  bool idempotency_key;       // required when true, absent otherwise
  bool if_match;              // required when true, absent otherwise
  std::size_t body_limit;     // 0: the body is absent; else a JSON object of at most this
  std::uint64_t timeout_max;  // `timeoutMs` at most
};
// The row for (path, method), compared exactly; nothing when there is none.
std::optional<ZHRoute> ZHRouteFor(std::string_view path, std::string_view method) noexcept;

// Builds the patterns every request meets (its identifier, the bearer token,
// a dossier's path) and their first match states, which the first request of
// the process would otherwise pay for; any thread, any time.
void ZHPrepareRules() noexcept;

// ZHValidate: the parsed record passes every rule of its mode (token: the
// OAuth token and revoke endpoints; app: the route table).
bool ZHValidate(const json::Json& record, bool token);

// A record that passed ZHValidate, read into plain fields. Absent optional
// keys stay empty; the transport never sees a null (ZHValidate refuses one).
struct ZHRequest {
  bool token = false;
  std::string request_id;
  std::string path;
  std::string method;
  std::optional<std::string> authorization;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> if_match;
  std::optional<std::string> body;
  std::uint64_t timeout_ms = 0;
  std::uint64_t expires_at = 0;

  friend bool operator==(const ZHRequest&, const ZHRequest&) = default;
};

// The request text rule and the strict parse: the parsed value of a text of at
// most 1000000 bytes, of at most 131072 unless the mode is app and the record
// carries a dossiers path. Nothing for a text that breaks the rule or does not
// parse (strictly: one value, no duplicate key, bounded nesting).
std::optional<json::Json> ZHParseRequestText(std::string_view text, bool token);

// ZHParseRequestText, then ZHValidate, then the fields.
std::optional<ZHRequest> ZHReadRequest(std::string_view text, bool token);

}  // namespace zorvik::transport
