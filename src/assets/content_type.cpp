/*
 * Maps a table path to a content type by the extension of its last segment, compared against a
 * fixed list without regard to ASCII case.
 */
#include "src/assets/content_type.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zorvik::assets {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // ranges::equal also compares lengths, so "j" does not match "js".
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The web build writes UTF-8 text; saying so keeps the web view from guessing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"woff2", "font/woff2"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) noexcept {
  // Only the part after the last "/" is searched for a dot, so "/v1.2/readme" has no extension.
  const std::size_t slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) {
    // For example, "/app/Main.JS" gives "JS", which matches "js". "/a." gives an empty extension,
    // which matches nothing.
    const std::string_view ext = file.substr(dot + 1);
    for (const auto& [known, type] : kTypes) {
      if (iequals(ext, known)) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace zorvik::assets
