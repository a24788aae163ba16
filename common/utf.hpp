#pragma once
// UTF-8 checks and UTF-16 lengths. Several limits count both UTF-8 bytes and
// UTF-16 code units, as the page measures text in code units.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::utf {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

// The byte length of the well-formed scalar value that starts at `at`, or 0
// when the bytes there are not one.
std::size_t scalar_length(std::string_view bytes, std::size_t at) noexcept;

// UTF-16 code units of a well-formed UTF-8 text; nothing when it is not well formed.
std::optional<std::size_t> utf16_length(std::string_view bytes);

// The Unicode scalar values of a well-formed UTF-8 text; nothing when it is
// not well formed.
std::optional<std::u32string> scalars(std::string_view bytes);

}  // namespace zorvik::utf
