// The transport's request reader (text rule, strict parse, validation): any bytes,
// in app mode and in token mode. Whatever it accepts must satisfy the rules
// it claims, and the command layer, which is looser, must accept it too and
// write it again into a text the reader turns into the same request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/request_id.hpp"
#include "common/strict_json.hpp"
#include "src/native_http_request.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "transport/zh_form.hpp"
#include "transport/zh_limits.hpp"
#include "transport/zh_rules.hpp"

namespace {

using namespace zorvik;
using namespace zorvik::transport;

void check_accepted(const ZHRequest& request, std::string_view text, bool token) {
  ZORVIK_FUZZ_CHECK(request.token == token);
  ZORVIK_FUZZ_CHECK(ZHId(request.request_id) && is_request_id(request.request_id));
  ZORVIK_FUZZ_CHECK(request.path.starts_with("/v1/app/") && request.path.size() <= kPathMaxUnits);
  ZORVIK_FUZZ_CHECK(request.timeout_ms >= 1 && request.timeout_ms <= kDispatchTimeoutMaxMs);
  ZORVIK_FUZZ_CHECK(request.expires_at >= 1 && request.expires_at <= kNumberMax);
  const ZHLimits limits = ZHLimitsFor(token, request.path);
  if (request.body) ZORVIK_FUZZ_CHECK(request.body->size() <= limits.request_body);
  if (text.size() > kRequestTextSmallMax) ZORVIK_FUZZ_CHECK(!token && ZHDossiersPath(request.path));
  if (token) {
    ZORVIK_FUZZ_CHECK(request.path == "/v1/app/oauth/token" || request.path == "/v1/app/oauth/revoke");
    ZORVIK_FUZZ_CHECK(request.method == "POST" && request.body);
    ZORVIK_FUZZ_CHECK(!request.authorization && !request.idempotency_key && !request.if_match);
    ZORVIK_FUZZ_CHECK(ZHForm(json::Json(*request.body), request.path.ends_with("/revoke")));
    ZORVIK_FUZZ_CHECK(request.timeout_ms <= kTimeoutMaxMs);
  } else {
    const auto route = ZHRouteFor(request.path, request.method);
    ZORVIK_FUZZ_CHECK(route.has_value());
    ZORVIK_FUZZ_CHECK(request.timeout_ms <= route->timeout_max);
    ZORVIK_FUZZ_CHECK(request.authorization && ZHBearer(*request.authorization));
    ZORVIK_FUZZ_CHECK(request.idempotency_key.has_value() == route->idempotency_key);
    ZORVIK_FUZZ_CHECK(request.if_match.has_value() == route->if_match);
    ZORVIK_FUZZ_CHECK(request.body.has_value() == (route->body_limit != 0));
    if (request.body) {
      ZORVIK_FUZZ_CHECK(request.body->size() <= route->body_limit);
      const auto body = json::parse_strict(*request.body);
      ZORVIK_FUZZ_CHECK(body && body->is_object());
    }
  }

  // The command layer on the same value. It refuses numbers written with a
  // fraction or an exponent, which ZHNumber lets through when integral.
  const auto value = json::parse_strict(text);
  ZORVIK_FUZZ_CHECK(value.has_value());
  std::string error;
  const auto decoded = native_http::decode_native_request(*value, error);
  if (!decoded) return;
  ZORVIK_FUZZ_CHECK(native_http::within_limits(*decoded));
  ZORVIK_FUZZ_CHECK(native_http::dossiers_path(decoded->path) == ZHDossiersPath(decoded->path));
  const auto written = native_http::encode_native_request(*decoded);
  ZORVIK_FUZZ_CHECK(written.has_value());
  const auto again = ZHReadRequest(*written, token);
  ZORVIK_FUZZ_CHECK(again.has_value() && *again == request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kRequestTextMax + 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool token : {false, true}) {
    const auto request = ZHReadRequest(text, token);
    if (request) check_accepted(*request, text, token);
  }
  return 0;
}
