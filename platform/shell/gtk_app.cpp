#include "platform/shell/gtk_app.hpp"
#include "platform/end_signals.hpp"
#include "platform/shell/alert_dialog.hpp"
#include "platform/shell/display.hpp"
#include "platform/shell/gtk_css.hpp"
#include "platform/shell/page_keys.hpp"
#include "platform/shell/page_painting.hpp"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace zorvik::shell {
namespace {

void on_activate_cb(GApplication*, gpointer self) { static_cast<GtkApp*>(self)->on_activate(); }

void on_query_end_cb(GtkApplication*, gpointer self) { static_cast<GtkApp*>(self)->on_query_end(); }

void on_quit_action(GSimpleAction*, GVariant*, gpointer self) { static_cast<GtkApp*>(self)->quit(); }

void on_close_action(GSimpleAction*, GVariant*, gpointer application) {
  if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application))) gtk_window_close(window);
}

// The shell's standard keys: quit the application, close the active window.
// (Copy, paste, undo and select-all are the web view's own.)
void add_standard_actions(GtkApplication* application, GtkApp* app) {
  const auto quit = platform::GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
  g_signal_connect(quit.get(), "activate", G_CALLBACK(on_quit_action), app);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit.get()));
  const auto close = platform::GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("close-window", nullptr));
  g_signal_connect(close.get(), "activate", G_CALLBACK(on_close_action), application);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(close.get()));
  const gchar* quit_keys[] = {"<Primary>q", nullptr};
  const gchar* close_keys[] = {"<Primary>w", nullptr};
  gtk_application_set_accels_for_action(application, "app.quit", quit_keys);
  gtk_application_set_accels_for_action(application, "app.close-window", close_keys);
}

void on_scheme_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->on_scheme_request(request);
}

// The program's own folder under `base`, made (with any missing parent) for
// its owner alone: the page's storage and cache are nobody else's to read.
// A folder that already exists is brought back to 0700.
platform::GCharPtr private_dir(const gchar* base, const std::string& folder, std::string& error) {
  platform::GCharPtr path(g_build_filename(base, folder.c_str(), nullptr));
  if (g_mkdir_with_parents(path.get(), 0700) != 0 || g_chmod(path.get(), 0700) != 0) {
    // The system's own words for the cause follow the user's language.
    error = std::string("le dossier ") + path.get() + " ne peut pas être préparé (" + g_strerror(errno) + ")";
    return nullptr;
  }
  return path;
}

// Variables that would open WebKit's remote inspector on a socket, giving
// whoever connects the page, its storage and its commands.
constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

}  // namespace

GtkApp::GtkApp(Builder& builder, ShellConfig config) : builder_(builder), config_(std::move(config)) {
  states_ = builder_.states_;
}

GtkApp::~GtkApp() {
  platform::end_signal_ends_under_way();  // nothing may reach this object any more
  bus_loss_.reset();
  ending_settle_.abandon();
  destroy_windows();  // none is left after a normal end; kept for any other road out
  web_context_ = {};
  application_ = {};
}

// Each destruction runs the window's destroy handler (its window event, the
// teardown for "main") and removes it from the list.
void GtkApp::destroy_windows() noexcept {
  while (!windows_.empty()) {
    GtkWindow* window = windows_.front()->gtk_window();
    gtk_widget_destroy(GTK_WIDGET(window));
    if (!windows_.empty() && windows_.front()->gtk_window() == window) windows_.pop_front();
  }
}

bool GtkApp::make_web_context(std::string& error) {
  const auto data_dir = private_dir(g_get_user_data_dir(), config_.data_folder, error);
  if (!data_dir) return false;
  const auto cache_dir = private_dir(g_get_user_cache_dir(), config_.data_folder, error);
  if (!cache_dir) return false;
  // The page keeps its local storage and IndexedDB between launches, in the
  // program's own folders rather than WebKit's shared defaults.
  auto manager = platform::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  if (!manager) {
    error = "le stockage des pages ne peut pas être préparé";
    return false;
  }
  web_context_ =
      platform::GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (!web_context_) {
    error = "le moteur des pages ne peut pas être préparé";
    return false;
  }
  webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  webkit_web_context_register_uri_scheme(web_context_.get(), config_.scheme.c_str(), on_scheme_cb, this, nullptr);
  // Secure (so the page gets Web Crypto, storage and module workers) and
  // CORS-enabled (module scripts with crossorigin); deliberately not "local".
  auto* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());
  return true;
}

int GtkApp::run(std::string_view failure_notice, int failure_status) {
  const auto fail = [&](std::string_view cause) {
    std::fprintf(stderr, "%.*s : %.*s\n", int(failure_notice.size()), failure_notice.data(), int(cause.size()),
                 cause.data());
    return failure_status;
  };
  // Before WebKit or any thread of ours starts: no inspector server, ever.
  for (const char* variable : kInspectorVariables) g_unsetenv(variable);
  // GTK 3 exits the process by itself when it finds no display; ask first.
  if (const auto display = open_display(); !display.opened) {
    return fail(display.named.empty() ? "aucun écran n'est indiqué (ni DISPLAY ni WAYLAND_DISPLAY)"
                                      : "l'écran " + display.named + " ne peut pas être ouvert");
  }
  // How the engine paints is read from the environment by each of its
  // processes as it starts: written before the first web view, and before
  // the application's bus connection starts a thread of its own.
  apply_page_painting(painting_for_renderer(desktop_gl_renderer()));

  application_ = platform::GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(config_.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!application_) return fail("l'application ne peut pas être créée");
  // Known to the desktop's session manager (GNOME's or Xfce's), which tells it
  // when the session is about to end (query-end) and then ends its loop.
  g_object_set(application_.get(), "register-session", TRUE, nullptr);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate_cb), this);
  g_signal_connect(application_.get(), "query-end", G_CALLBACK(on_query_end_cb), this);

  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &raw_error)) {
    // The bus's own words for the cause follow the user's language.
    std::string cause = "l'application ne peut pas s'inscrire sur le bus de session";
    if (raw_error != nullptr) cause = cause + " (" + raw_error->message + ")";
    g_clear_error(&raw_error);
    return fail(cause);
  }
  // A second launch only activates the running instance, which presents its
  // window; this process then ends normally.
  if (!g_application_get_is_remote(G_APPLICATION(application_.get()))) {
    std::string error;
    if (!make_web_context(error)) return fail(error);
  }
  // SIGTERM, SIGINT or SIGHUP ends the program as its own end does, and so
  // does the loss of the session bus (the session's, or the run command's own).
  platform::on_end_signal(main_queue_, [this] { exit(0); });
  bus_loss_.emplace(g_application_get_dbus_connection(G_APPLICATION(application_.get())), main_queue_,
                    [this] { exit(0); });
  const int loop_status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
  // However the loop ended (the application's own end, or the session
  // manager's at the end of the session), the pages hand their writes over,
  // then the windows go (their teardown included), then the work still in
  // flight is let finish.
  settle_before_end();
  platform::end_signal_ends_under_way();
  ending_ = true;
  destroy_windows();
  const int status = loop_status != 0 ? fail("la boucle d'événements s'est arrêtée sur une erreur") : exit_status_;
  if (builder_.before_exit_) {
    try {
      builder_.before_exit_(*this, status);
    } catch (...) {
    }
  }
  return status;
}

void GtkApp::on_activate() noexcept {
  try {
    if (activated_) {
      if (!windows_.empty()) gtk_window_present(windows_.front()->gtk_window());
      return;
    }
    activated_ = true;
    add_standard_actions(application_.get(), this);
    for (const auto& definition : config_.windows) create_window(definition);
    if (builder_.setup_) builder_.setup_(*this);
    if (builder_.ready_) builder_.ready_(*this);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", config_.product_name.c_str(), e.what());
    quit();
  } catch (...) {
    quit();
  }
}

ShellWindow* GtkApp::window(std::string_view label) noexcept {
  for (auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

bool GtkApp::set_window_background(ShellWindow& window, std::string_view hex_colour) noexcept {
  GdkRGBA rgba;
  const std::string colour(hex_colour);
  if (!gdk_rgba_parse(&rgba, colour.c_str())) return false;
  return style_widget(GTK_WIDGET(window.gtk_window()), "zorvik-window",
                      "window.zorvik-window { background-color: " + colour + "; }");
}

bool GtkApp::set_webview_background(ShellWindow& window, std::string_view hex_colour) noexcept {
  GdkRGBA rgba;
  const std::string colour(hex_colour);
  if (!gdk_rgba_parse(&rgba, colour.c_str())) return false;
  webkit_web_view_set_background_color(window.web_view(), &rgba);
  return true;
}

bool GtkApp::set_dark_theme(ShellWindow&) noexcept {
  // GTK 3 keeps the dark preference per screen; this program has one window.
  auto* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  return true;
}

bool GtkApp::show(ShellWindow& window) noexcept {
  gtk_window_present(window.gtk_window());
  return true;
}

bool GtkApp::alert(ShellWindow& window, const Alert& alert, std::function<void()> dismissed) noexcept {
  return show_alert(window.gtk_window(), alert, std::move(dismissed));
}

void GtkApp::exit(int status) noexcept {
  if (exit_status_ == 0) exit_status_ = status;
  if (ending_) return;
  ending_ = true;
  // Keys typed before an end that came on another road reach their pages first.
  take_input_already_sent();
  const auto end = [this] {
    settled_ = true;
    destroy_windows();
    if (application_) g_application_quit(G_APPLICATION(application_.get()));
  };
  try {
    ending_settle_ = settle_page_storage(own_pages(), config_.end_request, kStorageSettleBound, end);
  } catch (...) {
    end();  // without memory for the wait, the end goes ahead without it
  }
}

// Once the loop has ended: the pages' wait begun by the application's own end
// is let finish, and when the loop was ended by someone else (the session
// manager, at the end of the session) the same wait is made now.
void GtkApp::settle_before_end() noexcept {
  if (!ending_) {
    ending_ = true;
    take_input_already_sent();
    try {
      ending_settle_ = settle_page_storage(own_pages(), config_.end_request, kStorageSettleBound,
                                           [this] { settled_ = true; });
    } catch (...) {
      settled_ = true;
    }
  }
  if (!ending_settle_) settled_ = true;
  // The wait's own bound ends it.
  while (!settled_) g_main_context_iteration(nullptr, TRUE);
}

// The session manager announces the end of the session. GTK answers it for
// the program at once, and quits the application when the session ends,
// which may be moments later, the display going with it: the program ends
// now, the way its own end does, while the session is whole. A logout
// cancelled after that finds it closed, with nothing lost.
void GtkApp::on_query_end() noexcept { exit(0); }

// Only the pages served from the program's own scheme are asked to hand
// their writes over. An outside page (shown by another window) is never
// told the request's names, and cannot hold a close or the end by taking it.
bool GtkApp::shows_own_page(const ShellWindow& window) const noexcept {
  const char* uri = webkit_web_view_get_uri(window.web_view());
  const platform::GCharPtr scheme(uri != nullptr ? g_uri_parse_scheme(uri) : nullptr);
  return scheme && g_ascii_strcasecmp(scheme.get(), config_.scheme.c_str()) == 0;
}

std::vector<WebKitWebView*> GtkApp::own_pages() const {
  std::vector<WebKitWebView*> views;
  for (const auto& w : windows_) {
    if (shows_own_page(*w)) views.push_back(w->web_view());
  }
  return views;
}

// The close button: the window of a page of the program's own stays until
// its page's storage has settled, then goes as it would have at once; any
// other window goes at once. Further requests meanwhile change nothing, nor
// do those once the application is ending (its own wait closes every
// window).
void GtkApp::on_close_requested(ShellWindow& window) noexcept {
  if (window.closing || ending_) return;
  const WindowRef state = window.ref();
  on_window_event(window, WindowEventKind::CloseRequested);
  // The handler may have ended the application or closed the window itself.
  ShellWindow* still = nullptr;
  for (auto& w : windows_) {
    if (w->ref() == state) still = w.get();
  }
  if (still == nullptr || ending_) return;
  GtkWidget* widget = GTK_WIDGET(still->gtk_window());
  if (!shows_own_page(*still)) {
    gtk_widget_destroy(widget);
    return;
  }
  try {
    // The handle lives in the window: once the window is gone, by this or
    // any other road, the wait is abandoned and never reaches it.
    still->closing = settle_page_storage({still->web_view()}, config_.end_request, kStorageSettleBound,
                                         [widget] { gtk_widget_destroy(widget); });
  } catch (...) {
    gtk_widget_destroy(widget);
  }
}

ShellWindow* GtkApp::window_of(WebKitWebView* view) noexcept {
  for (auto& w : windows_) {
    if (view != nullptr && w->web_view() == view) return w.get();
  }
  return nullptr;
}

void GtkApp::on_window_event(ShellWindow& window, WindowEventKind kind) noexcept {
  if (!builder_.window_event_) return;
  try {
    // The handler may end the application, which destroys the window: the
    // label it reads stays alive with this reference.
    const WindowRef keep = window.ref();
    builder_.window_event_(*this, WindowEvent{keep->window_label(), kind});
  } catch (...) {
    // A handler failure must not unwind into GTK.
  }
}

void GtkApp::on_window_destroyed(ShellWindow& window) noexcept {
  window.state().set_current_url(std::nullopt);
  on_window_event(window, WindowEventKind::Destroyed);
  // The web view is destroyed after this handler and may still emit; calls
  // from its page end here rather than reach a window that is gone.
  window.disconnect_handlers();
  webkit_user_content_manager_unregister_script_message_handler(window.content_manager(), kMessageHandler);
  windows_.remove_if([&](const std::unique_ptr<ShellWindow>& w) { return w.get() == &window; });
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::on_window_event(std::function<void(App&, const WindowEvent&)> handler) {
  window_event_ = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(std::function<void(App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_ready(std::function<void(App&)> hook) {
  ready_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_created(std::function<void(App&, ShellWindow&)> hook) {
  window_created_ = std::move(hook);
  return *this;
}
Builder& Builder::before_exit(std::function<void(App&, int)> hook) {
  before_exit_ = std::move(hook);
  return *this;
}

int Builder::run(ShellConfig config, std::string_view failure_notice, int failure_status) {
  const auto fail = [&](const char* cause) {
    std::fprintf(stderr, "%.*s : %s\n", int(failure_notice.size()), failure_notice.data(), cause);
    return failure_status;
  };
  try {
    GtkApp app(*this, std::move(config));
    return app.run(failure_notice, failure_status);
  } catch (const std::bad_alloc&) {
    return fail("la mémoire manque");
  } catch (...) {
    return fail("une erreur inattendue l'a interrompu");
  }
}

}  // namespace zorvik::shell
