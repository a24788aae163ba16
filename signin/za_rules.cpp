/*
 * Checks the two URLs of a sign-in against fixed shapes. ZAParameters splits and form-decodes the
 * query that follows an exact base, and both public checks build on the map it returns.
 * ZAAuthorization demands exactly the eight flow parameters, fixed values for four of them and
 * whole-value patterns for the rest, then hands back the decoded state. ZACallback later requires
 * that same state, the service origin as iss, and exactly one of code or error. The three bases
 * are built once from the build's service origin.
 */
#include "signin/za_rules.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>

#include <zorvik/build_constants.hpp>

#include "common/utf.hpp"
#include "transport/zh_form.hpp"

namespace zorvik::signin {
namespace {

constexpr std::string_view kAccountRead = "app:account:read";
// Order does not matter: scope_list only asks whether each piece is one of these six.
constexpr std::array<std::string_view, 6> kScopes = {
    "app:account:read",   "app:dialogue:read",  "app:dialogue:write",
    "app:dossiers:read",  "app:dossiers:write", "app:dossiers:files:read"};

// Map keys are unique, so an equal size plus every listed name present means exactly these names
// and no others; a ninth parameter fails the size test even when all eight are there.
bool names_are(const ZAParameterMap& parameters, std::initializer_list<std::string_view> names) {
  return parameters.size() == names.size() &&
         std::all_of(names.begin(), names.end(), [&](std::string_view n) { return parameters.contains(n); });
}

// The value of a name known to be present.
const std::string& at(const ZAParameterMap& parameters, std::string_view name) { return parameters.find(name)->second; }

bool client_id(std::string_view v) {
  // Static, so the pattern is compiled once on first use; ZAMatch needs the whole value to match,
  // so 7 or 129 characters, or any dot or plus, is refused.
  static const RE2 pattern("[A-Za-z0-9_-]{8,128}");
  return ZAMatch(v, pattern);
}

// `state` and `code_challenge`: 32 random bytes, or a SHA-256 digest, in
// unpadded URL-safe Base64.
bool token43(std::string_view v) {
  static const RE2 pattern("[A-Za-z0-9_-]{43}");
  return ZAMatch(v, pattern);
}

bool code(std::string_view v) {
  static const RE2 pattern("[A-Za-z0-9_-]{16,512}");
  return ZAMatch(v, pattern);
}

// Unlike the other patterns this one has no hyphen: an error such as access_denied passes, one
// with a dash does not.
bool error_code(std::string_view v) {
  static const RE2 pattern("[A-Za-z0-9_]{1,64}");
  return ZAMatch(v, pattern);
}

// Single spaces between known scopes, each once, the account scope among them.
bool scope_list(std::string_view text) {
  // An empty list, a leading or trailing space, or two spaces in a row each yield an empty piece,
  // which is no known scope, so the list is refused. Example: "app:account:read app:dialogue:read"
  // gives two known, distinct pieces that include the account scope and passes;
  // "app:dialogue:read" alone fails at the end.
  std::set<std::string_view> seen;
  std::size_t start = 0;
  for (;;) {
    // find answers npos when no space is left; min turns that into the text's end, which also ends
    // the loop below.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    if (std::find(kScopes.begin(), kScopes.end(), piece) == kScopes.end()) return false;
    if (!seen.insert(piece).second) return false;
    if (end == text.size()) break;
    start = end + 1;
  }
  return seen.contains(kAccountRead);
}

// Bytes below 0x80 are the characters that count: no space, no control
// character, no DEL, no "#" and no backslash. Every other byte belongs to a
// character above 127, which is allowed.
bool plain_characters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b > 0x20 && b != 0x7f && b != '#' && b != '\\');
  });
}

}  // namespace

const std::string& ZAAuthorizeBase() {
  // Built on the first call; later calls return the same string.
  static const std::string base = std::string(build::kServiceOrigin) + "/v1/app/oauth/authorize";
  return base;
}

const std::string& ZACallbackBase() {
  static const std::string base = std::string(build::kServiceOrigin) + "/app/oauth/callback";
  return base;
}

const std::string& ZAResource() {
  static const std::string resource = std::string(build::kServiceOrigin) + "/v1/app";
  return resource;
}

std::optional<ZAParameterMap> ZAParameters(std::string_view text, std::string_view base) {
  // A text that is not valid UTF-8 gives no length and is refused before any byte is looked at.
  const auto units = utf::utf16_length(text);
  if (!units || *units > kUrlMaxUnits) return std::nullopt;
  if (!plain_characters(text)) return std::nullopt;
  // The size test comes first so that reading the byte after the base stays in range; a text that
  // is only the base, with no query, is refused.
  if (text.size() <= base.size() || text.substr(0, base.size()) != base || text[base.size()] != '?') {
    return std::nullopt;
  }
  ZAParameterMap parameters;
  std::string_view rest = text.substr(base.size() + 1);
  for (;;) {
    const std::size_t amp = std::min(rest.find('&'), rest.size());
    const std::string_view piece = rest.substr(0, amp);
    const std::size_t equals = piece.find('=');
    // A bare "?", a trailing "&" or "&&" gives an empty piece with no "=" and is refused, as is
    // "=x" with its empty name; an empty value, as in "a=", is allowed.
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    auto name = transport::ZHFormDecode(piece.substr(0, equals));
    auto value = transport::ZHFormDecode(piece.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    // Duplicates are judged after decoding, so "a=1&%61=2" is refused as well.
    if (!parameters.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    if (amp == rest.size()) break;
    rest.remove_prefix(amp + 1);
  }
  return parameters;
}

std::optional<std::string> ZAAuthorization(std::string_view url) {
  const auto p = ZAParameters(url, ZAAuthorizeBase());
  if (!p) return std::nullopt;
  if (!names_are(*p, {"response_type", "client_id", "redirect_uri", "resource", "scope", "state", "code_challenge",
                      "code_challenge_method"})) {
    return std::nullopt;
  }
  if (at(*p, "response_type") != "code" || at(*p, "redirect_uri") != ZACallbackBase() ||
      at(*p, "resource") != ZAResource() || at(*p, "code_challenge_method") != "S256") {
    return std::nullopt;
  }
  if (!client_id(at(*p, "client_id")) || !token43(at(*p, "state")) || !token43(at(*p, "code_challenge"))) {
    return std::nullopt;
  }
  if (!scope_list(at(*p, "scope"))) return std::nullopt;
  // The state comes back decoded, the form ZACallback later compares against.
  return at(*p, "state");
}

bool ZACallback(std::string_view url, const std::optional<std::string>& expected_state) {
  if (!expected_state) return false;
  const auto p = ZAParameters(url, ZACallbackBase());
  if (!p) return false;
  const auto state = p->find("state");
  // Both sides are decoded text, compared byte for byte.
  if (state == p->end() || state->second != *expected_state) return false;
  const auto iss = p->find("iss");
  if (iss == p->end() || iss->second != build::kServiceOrigin) return false;
  // With an error present the callback must carry exactly state, iss and error, so one holding
  // both code and error has four names and is refused.
  if (p->contains("error")) return names_are(*p, {"state", "iss", "error"}) && error_code(at(*p, "error"));
  return names_are(*p, {"state", "iss", "code"}) && code(at(*p, "code"));
}

}  // namespace zorvik::signin
