/*
 * Builds the page-context guard from the bridges' entry points and installs it as a shell plug-in.
 * Each navigation or page load of the main web view becomes flags (root page, load started) passed
 * to the HTTP and sign-in registries; a refusal or a closed registry triggers
 * close_native_bridges, which closes all five features. Guard keeps no state of its own: each
 * callback builds a fresh one, so whatever persists lives in the bridges.
 */
#include "src/packaged_context.hpp"

#include "outside_pages/citation_browser_state.hpp"
#include "src/main_window.hpp"
#include "dossier_files/zorvik_files.h"
#include "signin/zorvik_auth.h"
#include "text_export/zorvik_text.h"
#include "transport/zorvik_http.h"

namespace zorvik::packaged_context {
namespace {

bool is_main(const shell::WebViewInfo& view) { return zorvik::is_main(view.window_label, view.webview_label); }

std::int32_t flag(bool value) { return value ? 1 : 0; }

// Null entry points stand for bridges not in the program yet.
std::int32_t vote(std::int32_t (*entry)(std::int32_t), std::int32_t root) {
  // A null entry votes 1, so a missing bridge never blocks navigation.
  return entry != nullptr ? entry(root) : 1;
}
// A null entry reports 0: never closed.
std::int32_t closed(std::int32_t (*entry)()) { return entry != nullptr ? entry() : 0; }
void call(void (*entry)()) {
  if (entry != nullptr) entry();
}

std::function<void()> citation_closer(shell::App& app) {
  return [&app] {
    // When the shell holds no citation state, there is nothing to close.
    if (auto state = app.state<CitationBrowserState>()) state->close();
  };
}

}  // namespace

const BridgeEntryPoints& native_bridges() {
  // Built once on first call as a function-local static, so each Guard's reference to it stays
  // valid.
  static const BridgeEntryPoints bridges = [] {
    BridgeEntryPoints b;
    b.http_navigation = zorvik_http_navigation;
    b.http_page = zorvik_http_page;
    b.http_closed = zorvik_http_context_closed;
    b.http_close = zorvik_http_close;
    b.auth_navigation = zorvik_auth_navigation;
    b.auth_page = zorvik_auth_page;
    b.auth_closed = zorvik_auth_closed;
    b.auth_close = zorvik_auth_close;
    b.text_close = zorvik_text_close;
    b.files_close = zorvik_files_close;
    return b;
  }();
  return bridges;
}

bool is_root_page(const shell::WebViewInfo& view, std::string_view url) {
  return is_main(view) && is_app_root_url(url);
}

bool Guard::on_navigation(const shell::WebViewInfo& view, std::string_view target) {
  // Another window or web view never navigates, and never tears anything down.
  if (!is_main(view)) return false;
  // Example: the root page with "?x" appended gives root 0, and the registries decide.
  const std::int32_t root = flag(is_root_page(view, target));
  // Both registries always see every navigation of the main web view.
  const bool http_allows = vote(bridges_.http_navigation, root) == 1;
  const bool auth_allows = vote(bridges_.auth_navigation, root) == 1;
  // One refusal is enough to refuse the navigation and close every bridge.
  if (http_allows && auth_allows) return true;
  close_native_bridges();
  return false;
}

void Guard::on_page_load(const shell::WebViewInfo& view, shell::PageLoad event, std::string_view url) {
  if (!is_main(view)) return;
  const std::int32_t started = flag(event == shell::PageLoad::Started);
  const std::int32_t root = flag(is_root_page(view, url));
  if (bridges_.http_page != nullptr) bridges_.http_page(started, root);
  if (bridges_.auth_page != nullptr) bridges_.auth_page(started, root);
  // Both registries hear the load first; only then is either asked whether it has closed.
  if (closed(bridges_.http_closed) == 1 || closed(bridges_.auth_closed) == 1) close_native_bridges();
}

void Guard::close_native_bridges() {
  call(bridges_.http_close);
  call(bridges_.auth_close);
  // close_citations_ may be empty, so it is tested before the call.
  if (close_citations_) close_citations_();
  call(bridges_.text_close);
  call(bridges_.files_close);
}

shell::Plugin make_plugin() {
  shell::Plugin plugin;
  plugin.name = std::string(kPluginName);
  plugin.on_navigation = [](shell::App& app, const shell::WebViewInfo& view, std::string_view target) {
    // Guard holds bridges_ by reference; the static from native_bridges outlives this temporary.
    return Guard(native_bridges(), citation_closer(app)).on_navigation(view, target);
  };
  plugin.on_page_load = [](shell::App& app, const shell::WebViewInfo& view, shell::PageLoad event,
                           std::string_view url) {
    Guard(native_bridges(), citation_closer(app)).on_page_load(view, event, url);
  };
  return plugin;
}

void close_native_bridges(shell::App& app) { Guard(native_bridges(), citation_closer(app)).close_native_bridges(); }

}  // namespace zorvik::packaged_context
