/*
 * Validates the URL-encoded OAuth form bodies of token mode. ZHForm gets the body text through
 * ZHBytes with kFormMax, then splits it with ZHFormPairs. ZHFormPairs decodes each name and value
 * with ZHFormDecode and refuses duplicate names. ZHForm then requires the exact set of names and a
 * matching pattern for each value, for one of three shapes: revoke, refresh-token grant or
 * authorization-code grant. The resource and redirect URI must equal texts built from the service
 * origin.
 */
#include "transport/zh_form.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include <re2/re2.h>
#include <zorvik/build_constants.hpp>

#include "common/utf.hpp"
#include "transport/zh_match.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::transport {
namespace {

using Pairs = std::map<std::string, std::string, std::less<>>;

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The names are exactly `names`: as many, and each of them present.
bool names_are(const Pairs& pairs, std::initializer_list<std::string_view> names) {
  // Equal size plus every listed name present leaves no room for extra names, since map keys are
  // unique.
  return pairs.size() == names.size() &&
         std::all_of(names.begin(), names.end(), [&](std::string_view n) { return pairs.contains(n); });
}

std::string_view value_of(const Pairs& pairs, std::string_view name) {
  const auto it = pairs.find(name);
  return it == pairs.end() ? std::string_view() : std::string_view(it->second);
}

bool client_id(std::string_view text) {
  static const RE2 pattern("^[A-Za-z0-9_-]{8,128}$");
  return ZHMatch(text, pattern);
}

bool code(std::string_view text) {
  static const RE2 pattern("^[A-Za-z0-9_-]{16,512}$");
  return ZHMatch(text, pattern);
}

bool code_verifier(std::string_view text) {
  static const RE2 pattern("^[A-Za-z0-9._~-]{43,128}$");
  return ZHMatch(text, pattern);
}

// The OAuth resource and the redirect URI hang off the one service origin.
const std::string& resource() {
  static const std::string value = std::string(build::kServiceOrigin) + "/v1/app";
  return value;
}

const std::string& redirect_uri() {
  static const std::string value = std::string(build::kServiceOrigin) + "/app/oauth/callback";
  return value;
}

}  // namespace

std::optional<std::string> ZHFormDecode(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    if (c == '+') {
      // Spaces are made before escapes are decoded, so "%2B" stays a plus.
      out += ' ';
    } else if (c == '%') {
      // Fewer than three bytes from the '%' onward means a cut-short escape: "ab%4" at i=2 leaves
      // 2, so the whole component fails.
      if (component.size() - i < 3) return std::nullopt;
      const int hi = hex_value(component[i + 1]);
      const int lo = hex_value(component[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // The byte is hi * 16 + lo: "%2B" gives 2*16+11 = 43, a plus sign kept as a plus.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  // UTF-8 is checked only after decoding, since escapes can produce byte sequences that the raw
  // text does not show.
  if (!utf::valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<Pairs> ZHFormPairs(std::string_view body) {
  Pairs pairs;
  std::size_t start = 0;
  while (true) {
    // find returns npos when no '&' remains; min turns that into body.size(), so the last piece
    // runs to the end of the body.
    const std::size_t end = std::min(body.find('&', start), body.size());
    const std::string_view piece = body.substr(start, end - start);
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    auto name = ZHFormDecode(piece.substr(0, equals));
    auto value = ZHFormDecode(piece.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    // emplace refuses a repeated decoded name, so "a=1&%61=2" fails just as "a=1&a=2" does.
    if (!pairs.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    if (end == body.size()) break;
    start = end + 1;
  }
  return pairs;
}

bool ZHForm(const json::Json& body, bool revoke) {
  const auto bytes = ZHBytes(body, kFormMax);
  if (!bytes) return false;
  const auto pairs = ZHFormPairs(*bytes);
  if (!pairs) return false;

  if (revoke) {
    const auto token = value_of(*pairs, "token");
    return names_are(*pairs, {"client_id", "token"}) && client_id(value_of(*pairs, "client_id")) &&
           (ZHAccessToken(token) || ZHRefreshToken(token));
  }
  // Any other grant_type falls through to the authorization-code check, which then demands exactly
  // "authorization_code".
  if (value_of(*pairs, "grant_type") == "refresh_token") {
    return names_are(*pairs, {"grant_type", "client_id", "resource", "refresh_token"}) &&
           value_of(*pairs, "resource") == resource() && client_id(value_of(*pairs, "client_id")) &&
           ZHRefreshToken(value_of(*pairs, "refresh_token"));
  }
  return names_are(*pairs, {"grant_type", "client_id", "redirect_uri", "resource", "code", "code_verifier"}) &&
         value_of(*pairs, "grant_type") == "authorization_code" && value_of(*pairs, "resource") == resource() &&
         client_id(value_of(*pairs, "client_id")) && code(value_of(*pairs, "code")) &&
         code_verifier(value_of(*pairs, "code_verifier")) && value_of(*pairs, "redirect_uri") == redirect_uri();
}

}  // namespace zorvik::transport
