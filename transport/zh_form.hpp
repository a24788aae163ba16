#pragma once
// ZHForm: the OAuth form bodies of token mode, the token request
// (authorization code or refresh) and the revoke request.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"

namespace zorvik::transport {

// ZHBytes limit of a form body.
inline constexpr std::size_t kFormMax = 8192;

// One name or value of a form: every "+" becomes a space, then each "%"
// followed by two hexadecimal digits becomes that byte. Nothing when a "%" is
// not followed by two hexadecimal digits or the result is not UTF-8.
std::optional<std::string> ZHFormDecode(std::string_view component);

// The decoded pairs of a form body split on "&". Nothing when a piece has no
// "=" (so an empty body, a stray "&&" or a final "&" fail), a name or value
// does not decode, or a name (after decoding) is seen twice.
std::optional<std::map<std::string, std::string, std::less<>>> ZHFormPairs(std::string_view body);

// ZHForm: the body is a text of at most 8192 UTF-16 code units and UTF-8 bytes
// holding a valid revoke form (revoke true) or token form (revoke false).
bool ZHForm(const json::Json& body, bool revoke);

}  // namespace zorvik::transport
