#pragma once
// Maps the path of a request under the shell's scheme to the table paths to
// try, in order. Every request resolves: a path without an entry ends on the
// entry page, so the page's own navigation never meets an error page.

#include <array>
#include <string>
#include <string_view>

namespace zorvik::assets {

inline constexpr std::string_view kEntryPagePath = "/index.html";

// Percent-decodes `path` (a "%" not followed by two hex digits stays as it
// is) and turns every ill-formed UTF-8 sequence of the result into U+FFFD,
// one per maximal ill-formed subpart.
std::string percent_decode_lossy(std::string_view path);

// The table paths to try for the URL path `request_path` (no query, no
// fragment): one trailing "/" dropped, percent-decoded, the leading "/"
// removed giving the name ("index.html" when nothing is left), then
// "/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html".
std::array<std::string, 4> candidate_paths(std::string_view request_path);

}  // namespace zorvik::assets
