#include "src/assets/path_mapping.hpp"

#include <cstdint>
#include <optional>

namespace zorvik::assets {
namespace {

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const auto hi = hex_value(s[i + 1]);
      const auto lo = hex_value(s[i + 2]);
      if (hi && lo) {
        out.push_back(static_cast<char>((*hi << 4) | *lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or of its maximal ill-formed
// subpart (at least 1) with `valid` set to false. The second byte's range
// depends on the lead byte so that overlong forms, surrogates and values above
// U+10FFFF are refused as early as the Unicode standard's algorithm refuses them.
std::size_t sequence_at(std::string_view s, std::size_t i, bool& valid) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  valid = true;
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const std::uint8_t b = byte(i + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
  }
  valid = k == len;
  return k;
}

}  // namespace

std::string percent_decode_lossy(std::string_view path) {
  const std::string bytes = percent_decode(path);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid = false;
    const std::size_t n = sequence_at(bytes, i, valid);
    if (valid) {
      out.append(bytes, i, n);
    } else {
      out += kReplacement;
    }
    i += n;
  }
  return out;
}

std::array<std::string, 4> candidate_paths(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(request_path);
  // URL paths begin with "/"; the table's paths carry it, the name does not.
  std::string_view name = decoded;
  if (name.starts_with('/')) name.remove_prefix(1);
  if (decoded.empty()) name = "index.html";
  const std::string key = '/' + std::string(name);
  return {key, key + ".html", key + "/index.html", std::string(kEntryPagePath)};
}

}  // namespace zorvik::assets
