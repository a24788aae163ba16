#pragma once
// A JSON reader stricter than the library's default: one value, nothing after
// it, no duplicate keys, bounded nesting. Every text that comes from the page,
// the service or a bridge goes through it before any field is read.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvik::json {

using Json = nlohmann::json;

// Deeper documents are refused before parsing; nothing we read nests this far.
inline constexpr int kMaxDepth = 64;

// The parsed value, or nothing for malformed text, invalid UTF-8, a duplicate
// key at any level, or nesting deeper than kMaxDepth.
std::optional<Json> parse_strict(std::string_view text);

// True exactly when parse_strict would give a value for `text`, without
// building it: a service answer of megabytes is checked this way in a
// fraction of the time that parsing it (and writing it out again) takes, and
// then handed on as the text it is.
bool is_strict(std::string_view text);

// True when `value` is an object whose keys are exactly `keys` (no more, no fewer).
bool has_exact_keys(const Json& value, std::initializer_list<std::string_view> keys);

// True when `value` is an object holding only keys from `allowed`.
bool keys_within(const Json& value, std::initializer_list<std::string_view> allowed);

// A JSON integer (never a boolean, never written with a fraction or exponent)
// in 0..2^64-1.
std::optional<std::uint64_t> as_unsigned(const Json& value);

// A JSON string's bytes, or nothing for any other type.
std::optional<std::string_view> as_text(const Json& value);

}  // namespace zorvik::json
