#pragma once
// One window with its one web view. Owned by the application; GTK owns the
// widgets, and the window's destruction ends this object.

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/shell.hpp"
#include "platform/shell/window_ref.hpp"

namespace zorvik::shell {

class ShellWindow {
 public:
  ShellWindow(GtkWindow* window, WebKitWebView* web_view, std::string label)
      : window_(window), web_view_(web_view), state_(std::make_shared<WindowState>(label, label)) {}
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const noexcept { return state_->window_label(); }
  GtkWindow* gtk_window() const noexcept { return window_; }
  WebKitWebView* web_view() const noexcept { return web_view_; }
  WindowRef ref() const noexcept { return state_; }
  WindowState& state() noexcept { return *state_; }
  WebViewInfo info() const noexcept { return {state_->window_label(), state_->webview_label()}; }

  // The URL a navigation was last allowed to; a load that starts reports it,
  // since the web view still shows the old address at that moment.
  std::string pending_url;
  // Whether the web view has had an address yet (its first one is the start).
  bool seen_first_url = false;

 private:
  GtkWindow* window_;
  WebKitWebView* web_view_;
  std::shared_ptr<WindowState> state_;
};

}  // namespace zorvik::shell
