/*
 * Wraps RE2 whole-text matching so that a pattern that failed to compile, or a JSON value that is
 * not a string, fails, and builds the request-id check on it.
 */
#include "transport/zh_match.hpp"

namespace zorvik::transport {

bool ZHMatch(std::string_view text, const RE2& pattern) noexcept {
  // A pattern that failed to compile matches nothing: fail closed.
  return pattern.ok() && RE2::FullMatch(text, pattern);
}

bool ZHMatch(const json::Json& value, const RE2& pattern) noexcept {
  const auto text = json::as_text(value);
  return text && ZHMatch(*text, pattern);
}

const RE2& ZHIdPattern() {
  static const RE2 pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return pattern;
}

bool ZHId(std::string_view text) noexcept {
  try {
    // The length test comes first and cheaply rejects anything not 36 bytes long; any exception
    // inside the try yields false.
    return text.size() == 36 && ZHMatch(text, ZHIdPattern());
  } catch (...) {
    return false;
  }
}

bool ZHId(const json::Json& value) noexcept {
  const auto text = json::as_text(value);
  return text && ZHId(*text);
}

}  // namespace zorvik::transport
