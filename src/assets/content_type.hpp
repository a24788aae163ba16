#pragma once
// Content type of a served file, from the extension of its table path.

#include <string_view>

namespace zorvik::assets {

// "text/html; charset=utf-8", "text/javascript; charset=utf-8",
// "text/css; charset=utf-8", "text/plain; charset=utf-8", "image/svg+xml",
// "application/json", "image/png", "font/woff2"; "application/octet-stream"
// for anything else (the web view then renders nothing from it).
std::string_view content_type_for(std::string_view path) noexcept;

}  // namespace zorvik::assets
