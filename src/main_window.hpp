#pragma once
// The window "main" and the page it serves: the one label any part of the
// program acts on, and the app root page test. Every gate, hook and table of
// the program asks these; none writes its own copy.
//
//   if (!is_main(view.window_label, view.webview_label)) return refuse();
//   if (!is_app_root_url(url)) return refuse();

#include <string_view>

#include <zorvik/build_constants.hpp>

namespace zorvik {

// The label of the program's one window and of its web view.
inline constexpr std::string_view kMainLabel = "main";

// Both labels exactly "main" (letter case counts, no prefix match).
constexpr bool is_main(std::string_view window_label, std::string_view webview_label) noexcept {
  return window_label == kMainLabel && webview_label == kMainLabel;
}

// The whole URL is exactly the app root page, with or without its final "/":
// any query (even a bare "?"), fragment (even a bare "#"), other path, port,
// host or scheme fails.
constexpr bool is_app_root_url(std::string_view url) noexcept {
  constexpr std::string_view root = build::kAppRootUrl;
  if (url.size() == root.size() + 1 && url.back() == '/') url.remove_suffix(1);
  return url == root;
}

}  // namespace zorvik
