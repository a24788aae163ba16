#pragma once
// One window with its one web view. Owned by the application; the window's
// destruction ends this object.
//
// Every signal handler the shell (or a test hook) connects to the window, its
// web view or its content manager carries this object as its data, and
// disconnect_handlers() removes them all: the web view outlives the window's
// destroy handler (its children are destroyed after it) and can still emit,
// so the handlers go before this object does.

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gobject_ptr.hpp"
#include "platform/shell/page_storage_settle.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window_ref.hpp"

namespace zorvik::shell {

class ShellWindow {
 public:
  ShellWindow(GtkWindow* window, WebKitWebView* web_view, WebKitUserContentManager* content, std::string label)
      : window_(platform::GObjectPtr<GtkWindow>::retain(window)),
        web_view_(platform::GObjectPtr<WebKitWebView>::retain(web_view)),
        content_(platform::GObjectPtr<WebKitUserContentManager>::retain(content)),
        state_(std::make_shared<WindowState>(label, label)) {}
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;
  ~ShellWindow() { disconnect_handlers(); }

  const std::string& label() const noexcept { return state_->window_label(); }
  GtkWindow* gtk_window() const noexcept { return window_.get(); }
  WebKitWebView* web_view() const noexcept { return web_view_.get(); }
  WebKitUserContentManager* content_manager() const noexcept { return content_.get(); }
  WindowRef ref() const noexcept { return state_; }
  WindowState& state() noexcept { return *state_; }
  WebViewInfo info() const noexcept { return {state_->window_label(), state_->webview_label()}; }

  // Removes every handler whose data is this object; safe to repeat.
  void disconnect_handlers() noexcept {
    g_signal_handlers_disconnect_matched(window_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(web_view_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(content_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  }

  // The URL a navigation was last allowed to; a load that starts reports it,
  // since the web view still shows the old address at that moment.
  std::string pending_url;
  // Whether the web view has had an address yet (its first one is the start).
  bool seen_first_url = false;
  // Set while the window waits for its page's storage before it goes.
  PendingSettle closing;

 private:
  // Held so that the pointers stay valid until the handlers are gone, however
  // GTK tears the widgets down.
  platform::GObjectPtr<GtkWindow> window_;
  platform::GObjectPtr<WebKitWebView> web_view_;
  platform::GObjectPtr<WebKitUserContentManager> content_;
  std::shared_ptr<WindowState> state_;
};

}  // namespace zorvik::shell
