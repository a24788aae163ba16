#pragma once
// The App behind Builder::run: a GtkApplication with one WebKit context.

#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gobject_ptr.hpp"
#include "platform/main_queue.hpp"
#include "platform/session_bus_loss.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/shell_window.hpp"

namespace zorvik::shell {

// The page's command channel; never "bridge": the page would take itself for
// another platform.
inline constexpr const char* kMessageHandler = "zorvik";

class GtkApp final : public App {
 public:
  GtkApp(Builder& builder, ShellConfig config);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  int run(std::string_view failure_notice, int failure_status);

  platform::MainQueue& main_queue() noexcept override { return main_queue_; }
  ShellWindow* window(std::string_view label) noexcept override;
  ShellWindow* create_window(const WindowDefinition& definition) override;
  bool set_window_background(ShellWindow& window, std::string_view hex_colour) noexcept override;
  bool set_webview_background(ShellWindow& window, std::string_view hex_colour) noexcept override;
  bool set_dark_theme(ShellWindow& window) noexcept override;
  bool show(ShellWindow& window) noexcept override;
  bool alert(ShellWindow& window, const Alert& alert, std::function<void()> dismissed) noexcept override;
  void exit(int status) noexcept override;

  // Called from the GLib signal trampolines.
  void on_activate() noexcept;
  void on_query_end() noexcept;
  bool on_navigation(ShellWindow& window, std::string_view target) noexcept;
  void on_load_changed(ShellWindow& window, WebKitLoadEvent event) noexcept;
  void on_uri_changed(ShellWindow& window) noexcept;
  void on_window_event(ShellWindow& window, WindowEventKind kind) noexcept;
  void on_close_requested(ShellWindow& window) noexcept;
  void on_window_destroyed(ShellWindow& window) noexcept;
  void on_scheme_request(WebKitURISchemeRequest* request) noexcept;
  void on_command_message(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) noexcept;

 private:
  bool make_web_context(std::string& error);
  void start_dragging(ShellWindow& window) noexcept;
  ShellWindow* window_of(WebKitWebView* view) noexcept;
  bool shows_own_page(const ShellWindow& window) const noexcept;
  std::vector<WebKitWebView*> own_pages() const;
  void settle_before_end() noexcept;
  void destroy_windows() noexcept;

  Builder& builder_;
  ShellConfig config_;
  platform::GlibMainQueue main_queue_;
  platform::GObjectPtr<GtkApplication> application_;
  platform::GObjectPtr<WebKitWebContext> web_context_;
  std::list<std::unique_ptr<ShellWindow>> windows_;
  bool activated_ = false;
  bool ending_ = false;
  // The end's wait for the pages' storage, once the end has begun it, and
  // whether it is over.
  PendingSettle ending_settle_;
  bool settled_ = false;
  int exit_status_ = 0;
  // The session bus closing under the program ends it as its own end does.
  std::optional<platform::SessionBusLoss> bus_loss_;
};

}  // namespace zorvik::shell
