#pragma once
// Our thin web-view application shell over GTK 3 and WebKitGTK 4.1: one
// GtkApplication, windows that each hold one web view, the application's own
// URL scheme, a named-command channel guarded by a permission table, page
// hooks for navigations and loads, and state managed by type.
//
// Everything here runs on the main thread except where a comment says
// otherwise. Nothing thrown ever crosses into GLib.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/main_queue.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/reply.hpp"
#include "platform/shell/window_ref.hpp"

namespace zorvik::shell {

struct WindowDefinition {
  std::string label;  // the window's and its web view's
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;            // shown when created
  // No title shown; the content runs under a transparent title bar that
  // holds only the window's buttons.
  bool overlay_title_bar = false;
  std::string url;                // where the web view starts
};

struct PageScript {
  std::string_view name;
  std::string_view source;
};

// A web view as the page hooks see it.
struct WebViewInfo {
  std::string_view window_label;
  std::string_view webview_label;
};

struct SchemeResponse {
  std::string bytes;
  std::string content_type;
  std::optional<std::string> content_security_policy;
};
// Answers a path under the application's own scheme for one of the shell's
// web views; called on the main thread. A request from a web view that is not
// one of the shell's windows is refused without asking.
using SchemeServer = std::function<std::optional<SchemeResponse>(const WebViewInfo& view, std::string_view path)>;

// The names of the request a page of the program's own gets before its
// window goes (platform/shell/page_storage_settle.hpp): the shell dispatches
// `finish_writes` on the page's document, and a page that takes it answers
// with `writes_handed` once its writes are handed over.
struct EndRequestEvents {
  std::string finish_writes;
  std::string writes_handed;
};

struct ShellConfig {
  std::string application_id;
  std::string product_name;
  std::string scheme;        // the application's own URL scheme
  std::string data_folder;   // under $XDG_DATA_HOME and $XDG_CACHE_HOME, made 0700
  std::vector<WindowDefinition> windows;
  std::shared_ptr<const PermissionTable> permissions;
  std::vector<PageScript> page_scripts;  // injected at document start, main frame, in order
  // The accept list of the page's file field (".pdf,.txt,..."), for the file
  // chooser's first filter: WebKitGTK hands the shell a field's media types
  // but never its extensions (platform/shell/open_file_chooser.hpp).
  std::string file_field_accept;
  EndRequestEvents end_request;
  SchemeServer serve;
};

enum class PageLoad { Started, Finished };

// A native message over a window: its title, its explanation, its one button.
struct Alert {
  std::string title;
  std::string text;
  std::string button;
};

class App;

struct Plugin {
  std::string name;
  // Asked before any navigation of any web view; true lets it proceed.
  std::function<bool(App&, const WebViewInfo&, std::string_view target_url)> on_navigation;
  // Told when a page load starts and when it finishes; cannot stop it.
  std::function<void(App&, const WebViewInfo&, PageLoad, std::string_view url)> on_page_load;
};

// WebProcessEnded: the web view's web process crashed or was ended; its page
// is gone and the view shows nothing until it loads again.
enum class WindowEventKind { CloseRequested, Destroyed, WebProcessEnded };
struct WindowEvent {
  std::string_view window_label;
  WindowEventKind kind;
};

// One call from a page. The handler either answers through `reply` (now or
// later, from any thread) or lets it go unanswered, which rejects the call.
struct Invocation {
  std::string command;
  nlohmann::json args;  // the page's argument value (an object when well formed)
  WindowRef window;
  Reply reply;
};
// Answers whether it knew the command; the shell refuses unknown names itself.
using CommandHandler = std::function<bool(App&, Invocation&)>;

class ShellWindow;

// The running application, handed to hooks and commands.
class App {
 public:
  virtual ~App() = default;

  template <typename T>
  std::shared_ptr<T> state() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  virtual platform::MainQueue& main_queue() noexcept = 0;

  // Main thread only.
  virtual ShellWindow* window(std::string_view label) noexcept = 0;
  virtual ShellWindow* create_window(const WindowDefinition& definition) = 0;
  virtual bool set_window_background(ShellWindow& window, std::string_view hex_colour) noexcept = 0;
  virtual bool set_webview_background(ShellWindow& window, std::string_view hex_colour) noexcept = 0;
  virtual bool set_dark_theme(ShellWindow& window) noexcept = 0;
  virtual bool show(ShellWindow& window) noexcept = 0;
  // Shows `alert` over the window, modal to it; `dismissed` runs once on the
  // main thread when the message goes (its button, its close, or the
  // window's end). False when it cannot be shown: `dismissed` never runs.
  virtual bool alert(ShellWindow& window, const Alert& alert, std::function<void()> dismissed) noexcept = 0;
  // Ends the application the way closing its windows does: every window is
  // destroyed now (each destruction event runs before this returns), then the
  // event loop stops. `exit` ends it with `status` (the first non-zero one
  // given wins); quit() is exit(0).
  virtual void exit(int status) noexcept = 0;
  void quit() noexcept { exit(0); }

 protected:
  std::map<std::type_index, std::any> states_;
};

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  template <typename T>
  Builder& manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::move(state);
    return *this;
  }
  Builder& on_window_event(std::function<void(App&, const WindowEvent&)> handler);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(std::function<void(App&)> hook);
  // Test executables only: called once the application runs, after setup.
  Builder& on_ready(std::function<void(App&)> hook);
  // Test executables only: called for every window right after it is made.
  Builder& on_window_created(std::function<void(App&, ShellWindow&)> hook);
  // Called on the main thread after the event loop ended and every window
  // was destroyed, while the App and the main context still exist: work still
  // in flight finishes here. `status` is what run() is about to return.
  Builder& before_exit(std::function<void(App&, int status)> hook);

  // Runs the event loop until the application ends. Returns 0 after a normal
  // end; on a failure to start, writes "<failure_notice>: <cause>" to
  // standard error and returns `failure_status`.
  int run(ShellConfig config, std::string_view failure_notice, int failure_status);

 private:
  friend class GtkApp;
  std::vector<Plugin> plugins_;
  std::map<std::type_index, std::any> states_;
  std::function<void(App&, const WindowEvent&)> window_event_;
  CommandHandler invoke_;
  std::function<void(App&)> setup_;
  std::function<void(App&)> ready_;
  std::function<void(App&, int)> before_exit_;
  std::function<void(App&, ShellWindow&)> window_created_;
};

}  // namespace zorvik::shell
