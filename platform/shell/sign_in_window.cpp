#include "platform/shell/sign_in_window.hpp"
#include "platform/shell/page_painting.hpp"
#include "platform/shell/web_view_policy.hpp"

#include <glib/gstdio.h>

#include <map>

namespace zorvik::shell {
namespace {

constexpr const char* kTitle = "Connexion";
constexpr const char* kCancelLabel = "Annuler";
constexpr int kWidth = 520;
constexpr int kHeight = 680;

struct GUriUnref {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

GUriPtr parse(std::string_view text) {
  const std::string copy(text);
  return GUriPtr(g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, nullptr));
}

// The shared store of every sign-in that is not ephemeral, one per folder
// pair, made on first use and kept for the life of the process (the web
// processes it spawns are reused by the next sign-in).
WebKitWebContext* persistent_context(const SignInStorage& storage) {
  static std::map<std::string, WebKitWebContext*> contexts;
  const std::string key = storage.data_dir + '\n' + storage.cache_dir;
  if (auto it = contexts.find(key); it != contexts.end()) return it->second;
  // Only the user may read what the service stored (its session cookies).
  g_mkdir_with_parents(storage.data_dir.c_str(), 0700);
  g_mkdir_with_parents(storage.cache_dir.c_str(), 0700);
  auto manager = platform::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", storage.data_dir.c_str(), "base-cache-directory", storage.cache_dir.c_str(), nullptr));
  if (!manager) return nullptr;
  webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  // Cookies are kept only when asked for: the user's sign-in to the service
  // lasts from one sign-in to the next, as in a browser.
  const platform::GCharPtr cookies(g_build_filename(storage.data_dir.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  if (context == nullptr) return nullptr;
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  contexts.emplace(key, context);
  return context;
}

platform::GObjectPtr<WebKitWebContext> ephemeral_context() {
  auto context = platform::GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  if (context) {
    webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context.get()),
                                                      WEBKIT_TLS_ERRORS_POLICY_FAIL);
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  }
  return context;
}

}  // namespace

bool reaches_callback(std::string_view uri, const SignInCallback& callback) {
  const auto parsed = parse(uri);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  const char* path = g_uri_get_path(parsed.get());
  return scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0 && host != nullptr &&
         g_ascii_strcasecmp(host, callback.host.c_str()) == 0 && path != nullptr && callback.path == path;
}

std::string displayed_host(std::string_view uri) {
  const auto parsed = parse(uri);
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  return host != nullptr ? host : "";
}

// The GLib trampolines; `data` is the window object, which disconnects every
// handler before its widgets go. Nothing may unwind into GLib: a handler that
// fails (only an allocation can) gives the sign-in up, which the registry
// then ends at its deadline.
struct SignInWindow::Signals {
  static SignInWindow* self(gpointer data) noexcept { return static_cast<SignInWindow*>(data); }

  static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer data) noexcept {
    try {
      return self(data)->decide(decision, type) ? TRUE : FALSE;
    } catch (...) {
      // Thrown before any decision was taken: the navigation goes nowhere.
      webkit_policy_decision_ignore(decision);
      self(data)->abandon();
      return TRUE;
    }
  }
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) noexcept {
    // The loads we stop ourselves (the callback, a refused window) and the
    // user's own stops are not failures.
    if (error != nullptr && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                             g_error_matches(error, WEBKIT_POLICY_ERROR,
                                             WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))) {
      return FALSE;
    }
    self(data)->end(SignInEnd::failed, {});
    return TRUE;
  }
  // No exception is ever made for a certificate.
  static gboolean tls_failed(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) noexcept {
    self(data)->end(SignInEnd::failed, {});
    return TRUE;
  }
  static void process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
    self(data)->end(SignInEnd::failed, {});
  }
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }
  static void uri_changed(WebKitWebView*, GParamSpec*, gpointer data) noexcept {
    try {
      self(data)->show_host();
    } catch (...) {
      // The title keeps the host it showed.
    }
  }
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    self(data)->end(SignInEnd::cancelled, {});
    return TRUE;  // the window is closed by end()
  }
  static gboolean key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    self(data)->end(SignInEnd::cancelled, {});
    return TRUE;
  }
  static void cancel_clicked(GtkButton*, gpointer data) noexcept { self(data)->end(SignInEnd::cancelled, {}); }
  static void destroyed(GtkWidget*, gpointer data) noexcept { self(data)->widget_destroyed(); }
};

std::shared_ptr<SignInWindow> SignInWindow::create(std::string authorize_url, SignInCallback callback,
                                                   SignInStorage storage, Done done) {
  return std::shared_ptr<SignInWindow>(
      new SignInWindow(std::move(authorize_url), std::move(callback), std::move(storage), std::move(done)));
}

SignInWindow::SignInWindow(std::string authorize_url, SignInCallback callback, SignInStorage storage, Done done)
    : authorize_url_(std::move(authorize_url)),
      callback_(std::move(callback)),
      storage_(std::move(storage)),
      done_(std::move(done)) {
  g_weak_ref_init(&parent_, nullptr);
}

SignInWindow::~SignInWindow() {
  close_window();
  g_weak_ref_clear(&parent_);
}

void SignInWindow::set_parent(GtkWindow* parent) { g_weak_ref_set(&parent_, parent); }

void SignInWindow::set_ephemeral(bool ephemeral) { ephemeral_ = ephemeral; }

bool SignInWindow::start() {
  if (started_ || ended_) return false;
  const auto parent = platform::GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&parent_)));
  if (!parent || !gtk_widget_get_realized(GTK_WIDGET(parent.get()))) return false;
  context_ = ephemeral_ ? ephemeral_context()
                        : platform::GObjectPtr<WebKitWebContext>::retain(persistent_context(storage_));
  if (!context_) return false;
  started_ = true;

  auto settings = platform::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  paint_web_view(settings.get());
  web_view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", settings.get(), nullptr));
  restrict_web_view(web_view_);  // no menu, no download, no permission, as for every web view

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, kSignInWindowName);
  gtk_window_set_title(GTK_WINDOW(window_), kTitle);
  gtk_window_set_transient_for(GTK_WINDOW(window_), parent.get());
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window_), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);

  // The title bar names the host of the page shown, so the user sees where
  // they sign in.
  header_ = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header_), kTitle);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
  GtkWidget* cancel = gtk_button_new_with_label(kCancelLabel);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header_), cancel);
  gtk_window_set_titlebar(GTK_WINDOW(window_), header_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));

  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(Signals::decide), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(web_view_, "load-failed-with-tls-errors", G_CALLBACK(Signals::tls_failed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(Signals::process_ended), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(Signals::create), this);
  g_signal_connect(web_view_, "notify::uri", G_CALLBACK(Signals::uri_changed), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_event), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(Signals::key_press), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::destroyed), this);
  g_signal_connect(cancel, "clicked", G_CALLBACK(Signals::cancel_clicked), this);

  webkit_web_view_load_uri(web_view_, authorize_url_.c_str());
  show_host();
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

// Nothing is reported after a cancel, not even an end already on its way.
void SignInWindow::cancel() { abandon(); }

bool SignInWindow::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: WebKit's own handling
  }
  if (ended_) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr && reaches_callback(uri, callback_)) {
    std::string callback_url(uri);
    // The callback is never loaded: its address is the result.
    webkit_policy_decision_ignore(decision);
    end(SignInEnd::callback, std::move(callback_url));
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // one window, never another
    return true;
  }
  return false;
}

void SignInWindow::show_host() {
  if (header_ == nullptr || web_view_ == nullptr) return;
  const char* uri = webkit_web_view_get_uri(web_view_);
  const std::string host = displayed_host(uri != nullptr ? uri : "");
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(header_), host.c_str());
}

// Destroyed by someone else (its parent went): the user can no longer go on.
void SignInWindow::widget_destroyed() noexcept {
  if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
  web_view_ = nullptr;
  header_ = nullptr;
  end(SignInEnd::cancelled, {});
}

// What is left when the sign-in cannot even be reported: it ends here with
// no report, the window goes, and the registry retires it at its deadline.
void SignInWindow::abandon() noexcept {
  done_ = nullptr;
  ended_ = true;
  close_window();
}

void SignInWindow::end(SignInEnd how, std::string callback_url) noexcept {
  if (ended_) return;
  ended_ = true;
  if (window_ != nullptr) gtk_widget_hide(window_);
  // The window goes and the report is made from the main loop, outside every
  // signal of the window: whoever is told may drop this object at once.
  struct Ending {
    std::shared_ptr<SignInWindow> self;
    SignInEnd how;
    std::string url;
  };
  try {
    auto ending = std::make_unique<Ending>(Ending{shared_from_this(), how, std::move(callback_url)});
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* e = static_cast<Ending*>(data);
          e->self->close_window();
          if (auto done = std::move(e->self->done_)) {
            e->self->done_ = nullptr;
            try {
              done(e->how, std::move(e->url));
            } catch (...) {
            }
          }
          return G_SOURCE_REMOVE;
        },
        ending.release(), [](gpointer data) { delete static_cast<Ending*>(data); });
  } catch (...) {
    abandon();  // no report can be made
  }
}

void SignInWindow::close_window() noexcept {
  if (web_view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(web_view_, this);
    webkit_web_view_stop_loading(web_view_);
  }
  if (window_ != nullptr) {
    GtkWidget* window = window_;
    window_ = nullptr;
    web_view_ = nullptr;
    header_ = nullptr;
    // The cancel button's handler goes with the window's children.
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(window);
  }
}

}  // namespace zorvik::shell
