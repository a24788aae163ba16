#include "common/utf.hpp"

#include <cstdint>
#include <cstring>

namespace zorvik::utf {
namespace {

// Decodes one scalar value starting at `i` into `cp`; returns its byte
// length, or 0 when the sequence is malformed. Sets `four_byte` for code
// points above U+FFFF.
std::size_t decode_one(std::string_view s, std::size_t i, bool& four_byte, std::uint32_t& cp) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  four_byte = false;
  cp = b0;
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  four_byte = len == 4;
  return len;
}

}  // namespace

std::size_t scalar_length(std::string_view bytes, std::size_t at) noexcept {
  if (at >= bytes.size()) return 0;
  bool four_byte = false;
  std::uint32_t cp = 0;
  return decode_one(bytes, at, four_byte, cp);
}

bool valid_utf8(std::string_view bytes) { return utf16_length(bytes).has_value(); }

std::optional<std::size_t> utf16_length(std::string_view bytes) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, eight bytes at a time: texts of megabytes (a document in
    // Base64) are mostly nothing else.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
      units += 8;
    }
    if (i == bytes.size()) break;
    bool four_byte = false;
    std::uint32_t cp = 0;
    const std::size_t len = decode_one(bytes, i, four_byte, cp);
    if (len == 0) return std::nullopt;
    units += four_byte ? 2 : 1;
    i += len;
  }
  return units;
}

std::optional<std::u32string> scalars(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool four_byte = false;
    std::uint32_t cp = 0;
    const std::size_t len = decode_one(bytes, i, four_byte, cp);
    if (len == 0) return std::nullopt;
    out += static_cast<char32_t>(cp);
    i += len;
  }
  return out;
}

}  // namespace zorvik::utf
