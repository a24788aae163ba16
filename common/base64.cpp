/*
 * Encodes bytes as standard Base64 and decodes only canonical Base64 back. encode and encode_into
 * size the text with encoded_length and let encode_to write it straight into its final buffer, so
 * no second copy is made; decode_canonical works on its own and refuses any text that encode could
 * not have written.
 */
#include "common/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace zorvik::base64 {

// Each started group of 3 bytes gives 4 letters: 10 bytes give (10 + 2) / 3 * 4 = 16.
std::size_t encoded_length(std::size_t bytes) noexcept { return (bytes + 2) / 3 * 4; }

// Written through a pointer, every 12 bits as their two letters from one
// lookup: the megabytes of a document or of a service answer go through here.
char* encode_to(std::string_view bytes, char* out) noexcept {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Built once, on the first call: 12 bits are two 6-bit letters, so the entry for v = 65 is "BB"
  // (65 >> 6 = 1, 65 & 63 = 1).
  static const auto kPairs = [] {
    std::array<char, 2 * 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
      pairs[2 * v] = kAlphabet[v >> 6];
      pairs[2 * v + 1] = kAlphabet[v & 63];
    }
    return pairs;
  }();
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3) {
    // Three bytes form 24 bits; the top 12 and the bottom 12 each pick one pair from the table.
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (v & 0xfff)], 2);
    out += 4;
  }
  const std::size_t rest = bytes.size() - whole;
  // One leftover byte gives two letters and "=="; two leftover bytes give three letters and "=".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(in[whole]) << 16;
    if (rest == 2) v |= std::uint32_t(in[whole + 1]) << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

void encode_into(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  // The string grows by the exact length first, so every write of encode_to lands inside it.
  out.resize(start + encoded_length(bytes.size()));
  encode_to(bytes, out.data() + start);
}

std::string encode(std::string_view bytes) {
  std::string out;
  encode_into(out, bytes);
  return out;
}

std::optional<std::string> decode_canonical(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::size_t padding = 0;
  // Only trailing "=" count as padding; an "=" anywhere else fails value() below and refuses the
  // text.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t letters = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    // Missing letters count as zero bits, so the group still fills 24 bits: "QQ==" gives 0x410000
    // and one byte, 0x41.
    for (std::size_t k = 0; k < 4; ++k) {
      int v = 0;
      if (k < letters) {
        v = value(text[i + k]);
        if (v < 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out += static_cast<char>((group >> 16) & 0xff);
    if (letters >= 3) out += static_cast<char>((group >> 8) & 0xff);
    if (letters == 4) out += static_cast<char>(group & 0xff);
    // Bits the shorter last group does not carry must be zero, or two
    // texts would decode to the same bytes.
    if (letters == 3 && (group & 0xff) != 0) return std::nullopt;
    if (letters == 2 && (group & 0xffff) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace zorvik::base64
