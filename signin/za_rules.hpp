#pragma once
// The sign-in bridge's rules for the two URLs it handles: the authorize URL
// the page built, which the sign-in window may open only when it has exactly
// the shape of the service's authorization-code flow with PKCE, and the
// callback URL the window returns, which is accepted only when it answers
// that very authorization (its `state`) and comes from the service (`iss`).
// A compromised page can thus neither send the user's sign-in elsewhere nor
// receive a callback meant for another sign-in. No state; any thread.
//
//   auto state = ZAAuthorization(url);            // at begin: the state, or refused
//   ...the window returns `callback`...
//   bool accepted = ZACallback(callback, state);  // at completion
//
// Every value is checked after decoding, exactly and case-sensitively, and
// every pattern must match the whole value. No refusal says why.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "transport/zh_match.hpp"

namespace zorvik::signin {

// Longest text ZAParameters reads, in UTF-16 code units (as the page counts).
inline constexpr std::size_t kUrlMaxUnits = 4096;

// The authorize base, the callback base and the resource, all on the one
// service origin the native HTTP bridge uses.
const std::string& ZAAuthorizeBase();  // origin + "/v1/app/oauth/authorize"
const std::string& ZACallbackBase();   // origin + "/app/oauth/callback"
const std::string& ZAResource();       // origin + "/v1/app"

// The whole-value pattern test and the request-id rule, shared with the
// native HTTP bridge.
inline bool ZAMatch(std::string_view value, const RE2& pattern) noexcept {
  return transport::ZHMatch(value, pattern);
}
inline bool ZAId(std::string_view value) noexcept { return transport::ZHId(value); }

using ZAParameterMap = std::map<std::string, std::string, std::less<>>;

// The decoded query of `text`, which must be `base` followed by "?" and the
// query: at most 4096 UTF-16 units of UTF-8, no "#", no backslash, no space,
// control character or DEL (characters above 127 are fine); every piece
// between "&" holds an "=" after a non-empty name; names and values decode
// as form components ("+" is a space, then percent escapes, UTF-8 only); a
// name seen twice, whatever its values, refuses the whole text.
std::optional<ZAParameterMap> ZAParameters(std::string_view text, std::string_view base);

// The decoded `state` of an authorize URL that has exactly the eight
// parameters of the flow, each with its one allowed form; nothing otherwise.
std::optional<std::string> ZAAuthorization(std::string_view url);

// True when the callback URL answers the authorization whose state is
// `expected_state`: the callback base, that state, `iss` the service origin,
// and either `code` or an `error` (an accepted error is still a callback: the
// page reads it). A missing expected state never matches.
bool ZACallback(std::string_view url, const std::optional<std::string>& expected_state);

}  // namespace zorvik::signin
