#pragma once
// ZHMatch and ZHId: the whole-text pattern test every rule of the
// transport is built on, and the request identifier check the registry, the
// rules and the entry points share.

#include <string>
#include <string_view>

#include <re2/re2.h>

#include "common/strict_json.hpp"

namespace zorvik::transport {

// True only when the pattern matches `text` from its first byte to its last.
// RE2::FullMatch anchors both ends itself, so a final line break fails even
// where a pattern's "$" would tolerate one in another engine; patterns keep
// their "^...$" as the rules write them, which is harmless here.
bool ZHMatch(std::string_view text, const RE2& pattern) noexcept;

// The same for a JSON value: false for anything but a string.
bool ZHMatch(const json::Json& value, const RE2& pattern) noexcept;
// Texts are texts, not JSON values: these keep the two overloads apart.
inline bool ZHMatch(const std::string& text, const RE2& pattern) noexcept {
  return ZHMatch(std::string_view(text), pattern);
}
inline bool ZHMatch(const char* text, const RE2& pattern) noexcept {
  return text != nullptr && ZHMatch(std::string_view(text), pattern);
}

// A lower-case version-4 UUID in canonical form, exactly 36 characters:
// "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$".
bool ZHId(std::string_view text) noexcept;
bool ZHId(const json::Json& value) noexcept;
inline bool ZHId(const std::string& text) noexcept { return ZHId(std::string_view(text)); }
inline bool ZHId(const char* text) noexcept { return text != nullptr && ZHId(std::string_view(text)); }

// The compiled request-id pattern, for rules that embed it (ZHDossierId).
const RE2& ZHIdPattern();

}  // namespace zorvik::transport
