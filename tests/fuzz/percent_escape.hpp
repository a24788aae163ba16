#pragma once
// Every byte of a text written as a percent escape: what a form or query
// decoder must turn back into the very same text, whatever the bytes. The
// fuzz targets of the form and URL rules rewrite what they accepted this way
// and expect the rewrite to be judged alike.

#include <string>
#include <string_view>

namespace zorvik::fuzzing {

inline std::string escape_all(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// name=value pairs joined by "&", every byte of both escaped.
template <class Pairs>
std::string escaped_pairs(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += escape_all(name) + "=" + escape_all(value);
  }
  return out;
}

}  // namespace zorvik::fuzzing
