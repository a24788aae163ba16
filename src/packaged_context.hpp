#pragma once
// The page-context guard: the plug-in "zorvik-packaged-context". The native
// bridges serve one page only, the app root page in the window "main", loaded
// once since start. Every navigation of the main web view is put to the vote
// of the two registries that follow the page's phases (native HTTP and
// sign-in); every page load is reported to both. As soon as either is closed,
// every bridge is closed for the rest of the process.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace zorvik::packaged_context {

inline constexpr std::string_view kPluginName = "zorvik-packaged-context";

// The bridges' entry points the guard calls. A bridge that is not part of the
// program yet is left null: it then votes yes, is never closed and has
// nothing to close.
struct BridgeEntryPoints {
  std::int32_t (*http_navigation)(std::int32_t root) = nullptr;
  std::int32_t (*auth_navigation)(std::int32_t root) = nullptr;
  void (*http_page)(std::int32_t started, std::int32_t root) = nullptr;
  void (*auth_page)(std::int32_t started, std::int32_t root) = nullptr;
  std::int32_t (*http_closed)() = nullptr;
  std::int32_t (*auth_closed)() = nullptr;
  void (*http_close)() = nullptr;
  void (*auth_close)() = nullptr;
  void (*text_close)() = nullptr;
  void (*files_close)() = nullptr;
};

// The program's own bridges.
const BridgeEntryPoints& native_bridges();

// Window and web view labelled exactly "main", and the URL exactly the app
// root page, with or without its final "/".
bool is_root_page(const shell::WebViewInfo& view, std::string_view url);

// The guard's logic over any set of entry points; `close_citations` closes
// the managed citation state when the shell has one.
class Guard {
 public:
  Guard(const BridgeEntryPoints& bridges, std::function<void()> close_citations)
      : bridges_(bridges), close_citations_(std::move(close_citations)) {}

  bool on_navigation(const shell::WebViewInfo& view, std::string_view target);
  void on_page_load(const shell::WebViewInfo& view, shell::PageLoad event, std::string_view url);
  // Native HTTP, sign-in, citations, text export, dossier files; each final.
  void close_native_bridges();

 private:
  const BridgeEntryPoints& bridges_;
  std::function<void()> close_citations_;
};

// The plug-in for the shell, over the program's own bridges.
shell::Plugin make_plugin();

// The teardown as the window-event handler runs it.
void close_native_bridges(shell::App& app);

}  // namespace zorvik::packaged_context
