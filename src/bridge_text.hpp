#pragma once
// A text a bridge hands back across its C boundary, read as the command layer
// reads every one: measured up to its NUL without ever reading more than one
// byte past the limit, refused when longer, and parsed whole by the strict
// JSON reader. The caller still owns the text and gives it back to the
// bridge's free function, whatever the answer here.
//
//   std::unique_ptr<char, TextFree> text(zorvik_text_save(bytes, length));
//   const std::optional<Json> value = read_bridge_text(text.get(), 1024);

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/strict_json.hpp"

namespace zorvik::commands {

// The text up to its NUL; nothing for a null text or one longer than `max_bytes`.
inline std::optional<std::string_view> measure_bridge_text(const char* text, std::size_t max_bytes) {
  if (text == nullptr) return std::nullopt;
  const std::size_t length = ::strnlen(text, max_bytes + 1);
  if (length > max_bytes) return std::nullopt;
  return std::string_view(text, length);
}

// The parsed value; nothing for a null text, one longer than `max_bytes`, or
// one that is not a single well-formed JSON value.
inline std::optional<nlohmann::json> read_bridge_text(const char* text, std::size_t max_bytes) {
  const auto measured = measure_bridge_text(text, max_bytes);
  if (!measured) return std::nullopt;
  return json::parse_strict(*measured);
}

// The same checks without the value: a copy of the text once it is known to
// be what read_bridge_text would accept, for a result the page reads itself
// (a service answer of megabytes is then not parsed here and written again).
inline std::optional<std::string> checked_bridge_text(const char* text, std::size_t max_bytes) {
  const auto measured = measure_bridge_text(text, max_bytes);
  if (!measured || !json::is_strict(*measured)) return std::nullopt;
  return std::string(*measured);
}

}  // namespace zorvik::commands
