#pragma once
// How the shell decodes a record argument of a command (the `input` of the
// service, sign-in and text-export commands): a JSON object holding only the
// record's keys, or a JSON array of exactly one value per key, in key order.
// Repeated keys never get here: the message reader refuses them. Each field
// is then read by the shell decoder's rules. A failure sets a short reason
// naming the key; the shell words its own refusal around it.
//
//   constexpr std::string_view kKeys[] = {"requestId", "url", "expiresAt"};
//   const auto fields = record_fields(input, kKeys, "AuthorizationInput", error);
//   if (!fields || !read_text((*fields)[0], kKeys[0], out.request_id, error) || ...) return std::nullopt;
//
// Header-only and free of GTK, so the pure command rules of every feature
// can use it whatever library they are built into.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

namespace zorvik::commands {

// The record's values in key order; null for a key the object lacks.
template <std::size_t N>
using RecordFields = std::array<const nlohmann::json*, N>;

namespace detail {
inline std::string quoted(std::string_view key) { return '`' + std::string(key) + '`'; }
}  // namespace detail

template <std::size_t N>
std::optional<RecordFields<N>> record_fields(const nlohmann::json& input, const std::string_view (&keys)[N],
                                             std::string_view record, std::string& error) {
  RecordFields<N> values{};
  if (input.is_object()) {
    for (const auto& [key, value] : input.items()) {
      std::size_t at = 0;
      while (at < N && keys[at] != key) ++at;
      if (at == N) {
        error = "unknown field " + detail::quoted(key);
        return std::nullopt;
      }
      values[at] = &value;
    }
    return values;
  }
  if (input.is_array()) {
    if (input.size() != N) {
      error = "invalid length " + std::to_string(input.size()) + ", expected an array of " + std::to_string(N) +
              " values";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < N; ++i) values[i] = &input[i];
    return values;
  }
  error = "invalid type: expected a " + std::string(record) + " object";
  return std::nullopt;
}

// A required JSON string.
inline bool read_text(const nlohmann::json* value, std::string_view key, std::string& out, std::string& error) {
  if (value == nullptr) {
    error = "missing field " + detail::quoted(key);
    return false;
  }
  if (!value->is_string()) {
    error = "invalid type for " + detail::quoted(key) + ": expected a string";
    return false;
  }
  out = value->get<std::string>();
  return true;
}

// A JSON string, or nothing when the key is absent or null.
inline bool read_optional_text(const nlohmann::json* value, std::string_view key, std::optional<std::string>& out,
                               std::string& error) {
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  if (!value->is_string()) {
    error = "invalid type for " + detail::quoted(key) + ": expected a string or null";
    return false;
  }
  out = value->get<std::string>();
  return true;
}

// A required JSON integer from 0 to 2^64 - 1: never a boolean, a fraction,
// an exponent or a negative number.
inline bool read_unsigned(const nlohmann::json* value, std::string_view key, std::uint64_t& out,
                          std::string& error) {
  if (value == nullptr) {
    error = "missing field " + detail::quoted(key);
    return false;
  }
  const auto number = json::as_unsigned(*value);
  if (!number) {
    error = "invalid type for " + detail::quoted(key) + ": expected an integer from 0 to 2^64-1";
    return false;
  }
  out = *number;
  return true;
}

}  // namespace zorvik::commands
