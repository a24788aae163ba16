#pragma once
// The sign-in window: our stand-in for the system's web-authentication
// sheet. A modal window over the main window, with a web view of its own
// whose website data (cookies included, so the user stays signed in to the
// service) is kept apart from the page's. It loads the authorize URL and ends
// when any navigation (a link, a form, a server redirect) reaches the
// callback: that request is never loaded, and its absolute URL is the result.
// The user ends it by closing the window, Escape or "Annuler"; a page that
// fails to load ends it as a failure. TLS errors are never excepted.
//
//   auto window = SignInWindow::create(url, {host, "/app/oauth/callback"}, folders,
//                                      [](SignInEnd end, std::string callback) { ... });
//   window->set_parent(main_window);
//   if (!window->start()) ...;        // not shown
//   window->cancel();                 // ends it with no report
//
// Main thread only. The report comes once, from the main loop (never from
// inside a call of ours or a signal of the window), and never after cancel.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gobject_ptr.hpp"

namespace zorvik::shell {

enum class SignInEnd {
  callback,   // a navigation reached the callback; its URL comes with it
  cancelled,  // the user closed the window, pressed Escape or "Annuler"
  failed,     // a load failed, TLS included, or the web process ended
};

// Where the sign-in ends: an https navigation to this host (any port) and
// exactly this path, whatever its query.
struct SignInCallback {
  std::string host;
  std::string path;
};

// Where the sign-in window keeps its website data: folders of its own under
// the program's data and cache folders.
struct SignInStorage {
  std::string data_dir;
  std::string cache_dir;
};

// True when a navigation to `uri` reaches the callback.
bool reaches_callback(std::string_view uri, const SignInCallback& callback);

// The host shown in the window's title bar for the page at `uri`; empty when
// it has none.
std::string displayed_host(std::string_view uri);

// The name every sign-in window's widget carries (tests find it by it).
inline constexpr const char* kSignInWindowName = "zorvik-sign-in";

class SignInWindow : public std::enable_shared_from_this<SignInWindow> {
 public:
  using Done = std::function<void(SignInEnd end, std::string callback_url)>;

  static std::shared_ptr<SignInWindow> create(std::string authorize_url, SignInCallback callback,
                                              SignInStorage storage, Done done);
  ~SignInWindow();
  SignInWindow(const SignInWindow&) = delete;
  SignInWindow& operator=(const SignInWindow&) = delete;

  // The window it is shown over, held weakly. Without one it cannot start.
  void set_parent(GtkWindow* parent);
  // True: nothing is stored for the next sign-in (a private data store).
  void set_ephemeral(bool ephemeral);
  // Shows the window and loads the authorize URL; false when it cannot (no
  // parent any more, started before, cancelled).
  bool start();
  // Closes the window; nothing is reported. Harmless at any time.
  void cancel();

 private:
  SignInWindow(std::string authorize_url, SignInCallback callback, SignInStorage storage, Done done);

  struct Signals;
  friend struct Signals;
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void show_host();
  void widget_destroyed() noexcept;
  // Ends once: the window goes and, from the main loop, `done` is told.
  void end(SignInEnd how, std::string callback_url) noexcept;
  // Ends once with no report.
  void abandon() noexcept;
  void close_window() noexcept;

  const std::string authorize_url_;
  const SignInCallback callback_;
  const SignInStorage storage_;
  Done done_;
  GWeakRef parent_;
  bool ephemeral_ = false;
  bool started_ = false;
  bool ended_ = false;
  GtkWidget* window_ = nullptr;        // owned by GTK while shown
  WebKitWebView* web_view_ = nullptr;  // a child of window_
  GtkWidget* header_ = nullptr;
  platform::GObjectPtr<WebKitWebContext> context_;
};

}  // namespace zorvik::shell
