// The test shell: the real program (same start-up, same shell library, same
// context) plus a control channel on standard input and output, so that the
// end-to-end scenarios can evaluate script in the page and read the window's
// state. Never installed; the product itself has no such hook.
//
// Requests and answers are JSON, one per line:
//   {"id":1,"op":"eval","script":"return 1 + 1"}            -> {"id":1,"ok":true,"value":2}
//   eval: an async function body run in the page's own world ("window" picks another window)
//   state, reload, load {url}, open_window {label,url}, destroy_window {label}, close_window {label},
//   resize {width,height}, screenshot {path, only_window?, scale?}, quit
//   click {x,y}: a left click there in the web view, as the user makes it
//   sign_in {action}: the sign-in window: "state" (null when none shows), "close" (as its close
//     button does), "escape", "cancel_button" ("Annuler"), "eval" {script} in its web view
//   save_dialog {action,...}: answers the save panel (tests/e2e/save_dialog_control.hpp)
//   context_menu {x,y}: a right click there, as the user makes it; answers whether a menu
//     opened and its items' labels (the menu is then closed)
//   key {key, control}: a key press on the window, as the user makes it (e.g. Ctrl+Q)
//   download {url}: asks the web view to download, as WebKit's own menu items would
//   On a normal end it writes {"event":"exit","http_closed":0|1}.
//   foreign_view {url}: a web view on the main view's web context that is not a window of
//     the shell (as a sign-in sheet is); its load outcome shows in state's "foreign"
//   foreign_eval {script}: as eval, in the last foreign view
//   alert {action}: the shell's message window: "inspect" (null when none shows, else its
//     title, text, button, whether it is modal and the title of the window it stands over),
//     "press" (its button, as the user presses it)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/gobject_ptr.hpp"
#include "platform/shell/alert_dialog.hpp"
#include "platform/shell/shell_window.hpp"
#include "platform/shell/sign_in_window.hpp"
#include "signin/zorvik_auth.h"
#include "platform/shell/web_view_policy.hpp"
#include "src/startup.hpp"
#include "tests/e2e/save_dialog_control.hpp"
#include "transport/zorvik_http.h"

namespace {

using nlohmann::json;
using zorvik::shell::App;
using zorvik::platform::GCharPtr;
using zorvik::shell::ShellWindow;

// What the main window looked like the moment it was first mapped.
struct FirstMap {
  bool seen = false;
  std::string webview_background;
  bool dark = false;
  int width = 0;
  int height = 0;
};
FirstMap g_first_map;
App* g_app = nullptr;
// Where the answers go: standard output as the scenario gave it (see main).
std::FILE* g_answers = stdout;

void answer(const json& message) {
  const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fputs(line.c_str(), g_answers);
  std::fflush(g_answers);
}

std::string colour_text(const GdkRGBA& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", int(c.red * 255 + 0.5), int(c.green * 255 + 0.5),
                int(c.blue * 255 + 0.5), int(c.alpha * 255 + 0.5));
  return text;
}

void on_main_map(GtkWidget*, gpointer data) {
  auto* main = static_cast<ShellWindow*>(data);
  if (g_first_map.seen) return;
  g_first_map.seen = true;
  GdkRGBA rgba{};
  webkit_web_view_get_background_color(main->web_view(), &rgba);
  g_first_map.webview_background = colour_text(rgba);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  g_first_map.dark = dark;
  gtk_window_get_size(main->gtk_window(), &g_first_map.width, &g_first_map.height);
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<json> id(static_cast<json*>(data));
  GError* error = nullptr;
  const auto value = zorvik::platform::GObjectPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!value) {
    answer({{"id", *id}, {"ok", false}, {"error", error != nullptr ? error->message : "failed"}});
    g_clear_error(&error);
    return;
  }
  json out = nullptr;
  if (!jsc_value_is_undefined(value.get())) {
    GCharPtr text(jsc_value_to_json(value.get(), 0));
    if (text) out = json::parse(text.get(), nullptr, false);
  }
  answer({{"id", *id}, {"ok", true}, {"value", out}});
}

// Downloads the web context started, and how each ended.
json g_downloads = json::array();
// The load outcome of the foreign web view.
json g_foreign = nullptr;
// The last foreign web view; it lives until the program ends.
WebKitWebView* g_foreign_view = nullptr;

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  g_downloads[GPOINTER_TO_SIZE(data)]["failed"] = error != nullptr ? error->message : "failed";
}
void on_download_finished(WebKitDownload* download, gpointer data) {
  const char* destination = webkit_download_get_destination(download);
  g_downloads[GPOINTER_TO_SIZE(data)]["finished"] = true;
  g_downloads[GPOINTER_TO_SIZE(data)]["destination"] = destination != nullptr ? json(destination) : json(nullptr);
}
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const std::size_t index = g_downloads.size();
  g_downloads.push_back({{"uri", uri != nullptr ? uri : ""}, {"failed", nullptr}, {"finished", false}});
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), GSIZE_TO_POINTER(index));
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), GSIZE_TO_POINTER(index));
}

// A button press and release at (x, y) of the web view, as the pointer makes them.
void click(WebKitWebView* view, guint button, double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  gint origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  const guint32 now = static_cast<guint32>(g_get_monotonic_time() / 1000);
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.time = now;
      event->motion.x = x;
      event->motion.y = y;
      event->motion.x_root = origin_x + x;
      event->motion.y_root = origin_y + y;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.time = now;
      event->button.x = x;
      event->button.y = y;
      event->button.x_root = origin_x + x;
      event->button.y_root = origin_y + y;
      event->button.button = button;
      event->button.state = type == GDK_BUTTON_RELEASE ? (button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK) : 0;
    }
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A key press and release on the window, as the keyboard makes them.
void press_key(GtkWindow* target, guint keyval, bool control) {
  GtkWidget* widget = GTK_WIDGET(target);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* raw_keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  const bool found = gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &raw_keys, &count);
  const std::unique_ptr<GdkKeymapKey, zorvik::platform::GFreeDeleter> keys(raw_keys);
  if (found && count > 0) keycode = static_cast<guint16>(keys.get()[0].keycode);
  // The window may go while its press is handled (Ctrl+Q): hold it for the release.
  auto hold = zorvik::platform::GObjectPtr<GdkWindow>::retain(gtk_widget_get_window(widget));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(hold.get()));
    event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    event->key.keyval = keyval;
    event->key.state = control ? GDK_CONTROL_MASK : 0;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Waits for the context menu of a right click: answers its items once it is
// shown, or that none was shown.
struct MenuWait {
  json id;
  WebKitWebView* view;
  gint64 deadline;
};
gboolean poll_menu(gpointer data) {
  auto* wait = static_cast<MenuWait*>(data);
  GtkMenu* shown = nullptr;
  for (GList* node = gtk_menu_get_for_attach_widget(GTK_WIDGET(wait->view)); node != nullptr; node = node->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(node->data))) shown = GTK_MENU(node->data);
  }
  if (shown == nullptr && g_get_monotonic_time() < wait->deadline) return G_SOURCE_CONTINUE;
  json items = json::array();
  if (shown != nullptr) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shown));
    for (GList* node = children; node != nullptr; node = node->next) {
      if (!GTK_IS_MENU_ITEM(node->data) || GTK_IS_SEPARATOR_MENU_ITEM(node->data)) continue;
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(node->data));
      items.push_back(label != nullptr ? label : "");
    }
    g_list_free(children);
    gtk_menu_popdown(shown);
  }
  answer({{"id", wait->id}, {"ok", true}, {"value", {{"shown", shown != nullptr}, {"items", items}}}});
  delete wait;
  return G_SOURCE_REMOVE;
}

void on_foreign_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  const char* title = webkit_web_view_get_title(view);
  if (!g_foreign.is_object()) g_foreign = json::object();
  g_foreign["finished"] = true;
  g_foreign["uri"] = uri != nullptr ? uri : "";
  g_foreign["title"] = title != nullptr ? title : "";
}
gboolean on_foreign_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  if (!g_foreign.is_object()) g_foreign = json::object();
  g_foreign["failed"] = error != nullptr ? error->message : "failed";
  g_foreign["failed_uri"] = uri != nullptr ? uri : "";
  return FALSE;
}

// The right edge of the window buttons drawn over the page (the title bar's
// buttons laid over the web view), in the web view's coordinates; -1 when none.
struct ButtonsEdge {
  GtkWidget* view;
  int right;
};

void find_title_buttons(GtkWidget* widget, gpointer data) {
  auto* edge = static_cast<ButtonsEdge*>(data);
  if (!gtk_widget_get_mapped(widget)) return;
  if (gtk_style_context_has_class(gtk_widget_get_style_context(widget), "titlebutton")) {
    int x = 0;
    int y = 0;
    if (gtk_widget_translate_coordinates(widget, edge->view, gtk_widget_get_allocated_width(widget), 0, &x, &y)) {
      edge->right = std::max(edge->right, x);
    }
    return;
  }
  if (GTK_IS_CONTAINER(widget) && widget != edge->view) {
    gtk_container_forall(GTK_CONTAINER(widget), find_title_buttons, data);
  }
}

int window_buttons_right(ShellWindow& w) {
  ButtonsEdge edge{GTK_WIDGET(w.web_view()), -1};
  GtkWidget* parent = gtk_widget_get_parent(edge.view);
  if (parent != nullptr && GTK_IS_OVERLAY(parent)) find_title_buttons(parent, &edge);
  return edge.right;
}

json window_state(ShellWindow& w) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(w.gtk_window(), &width, &height);
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(w.web_view()), &view);
  const char* uri = webkit_web_view_get_uri(w.web_view());
  GdkRGBA rgba{};
  webkit_web_view_get_background_color(w.web_view(), &rgba);
  GtkWidget* title_bar = gtk_window_get_titlebar(w.gtk_window());
  GtkAllocation bar{};
  if (title_bar != nullptr) gtk_widget_get_allocation(title_bar, &bar);
  // Where the web view's top left corner lies on the screen: a page point plus this is
  // where the real pointer goes to be over it.
  int origin_x = -1;
  int origin_y = -1;
  GtkWidget* top = GTK_WIDGET(w.gtk_window());
  int in_x = 0;
  int in_y = 0;
  if (gtk_widget_get_realized(top) &&
      gtk_widget_translate_coordinates(GTK_WIDGET(w.web_view()), top, 0, 0, &in_x, &in_y)) {
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    origin_x += in_x;
    origin_y += in_y;
  }
  return {{"label", w.label()},
          {"title_bar_height", title_bar != nullptr ? bar.height : -1},
          {"window_buttons_right", window_buttons_right(w)},
          {"visible", bool(gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())))},
          {"size", {width, height}},
          {"webview_size", {view.width, view.height}},
          {"webview_origin", {origin_x, origin_y}},
          {"title", gtk_window_get_title(w.gtk_window()) != nullptr ? gtk_window_get_title(w.gtk_window()) : ""},
          {"uri", uri != nullptr ? json(uri) : json(nullptr)},
          {"webview_background", colour_text(rgba)}};
}

// The sign-in window while one shows.
GtkWindow* sign_in_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it != nullptr; it = it->next) {
    auto* widget = GTK_WIDGET(it->data);
    if (g_strcmp0(gtk_widget_get_name(widget), zorvik::shell::kSignInWindowName) == 0 &&
        gtk_widget_get_visible(widget)) {
      found = GTK_WINDOW(widget);
    }
  }
  g_list_free(all);
  return found;
}

json sign_in_state(GtkWindow* window) {
  auto* header = GTK_HEADER_BAR(gtk_window_get_titlebar(window));
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  const char* uri = webkit_web_view_get_uri(view);
  const char* subtitle = gtk_header_bar_get_subtitle(header);
  json buttons = json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(header));
  for (GList* it = children; it != nullptr; it = it->next) {
    if (GTK_IS_BUTTON(it->data) && gtk_button_get_label(GTK_BUTTON(it->data)) != nullptr) {
      buttons.push_back(gtk_button_get_label(GTK_BUTTON(it->data)));
    }
  }
  g_list_free(children);
  ShellWindow* main = g_app->window("main");
  return {{"title", gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : ""},
          {"host", subtitle != nullptr ? subtitle : ""},
          {"buttons", buttons},
          {"modal", bool(gtk_window_get_modal(window))},
          {"transient_for_main", main != nullptr && gtk_window_get_transient_for(window) == main->gtk_window()},
          {"uri", uri != nullptr ? json(uri) : json(nullptr)}};
}

GtkButton* labelled_button(GtkWindow* window, const char* label) {
  GtkButton* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_window_get_titlebar(window)));
  for (GList* it = children; it != nullptr; it = it->next) {
    if (GTK_IS_BUTTON(it->data) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(it->data)), label) == 0) {
      found = GTK_BUTTON(it->data);
    }
  }
  g_list_free(children);
  return found;
}

// The shell's message window that shows, if any.
GtkWidget* shown_alert() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* node = toplevels; node != nullptr; node = node->next) {
    auto* widget = GTK_WIDGET(node->data);
    if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget) &&
        g_strcmp0(gtk_widget_get_name(widget), zorvik::shell::kAlertWindowName) == 0) {
      found = widget;
    }
  }
  g_list_free(toplevels);
  return found;
}

// The message's one button.
GtkButton* alert_button(GtkWidget* alert) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
  return button != nullptr && GTK_IS_BUTTON(button) ? GTK_BUTTON(button) : nullptr;
}

void handle(const std::string& line) {
  const json request = json::parse(line, nullptr, false);
  if (!request.is_object()) return answer({{"ok", false}, {"error", "bad request"}});
  const json id = request.value("id", json(nullptr));
  const std::string op = request.value("op", "");
  const std::string label = request.value("window", request.value("label", std::string("main")));
  ShellWindow* w = g_app->window(label);
  auto ok = [&](json value = nullptr) { answer({{"id", id}, {"ok", true}, {"value", value}}); };
  auto fail = [&](const std::string& e) { answer({{"id", id}, {"ok", false}, {"error", e}}); };

  if (op == "eval") {
    if (w == nullptr) return fail("no window " + label);
    const std::string script = request.value("script", "");
    webkit_web_view_call_async_javascript_function(w->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_eval_done, std::make_unique<json>(id).release());
  } else if (op == "state") {
    json windows = json::array();
    for (const char* name : {"main", "main-2", "Main"}) {
      if (ShellWindow* any = g_app->window(name)) windows.push_back(window_state(*any));
    }
    json first = {{"seen", g_first_map.seen},
                  {"webview_background", g_first_map.webview_background},
                  {"dark", g_first_map.dark},
                  {"size", {g_first_map.width, g_first_map.height}}};
    ok({{"windows", windows},
        {"first_map", first},
        {"downloads", g_downloads},
        {"foreign", g_foreign},
        {"http_active", zorvik_http_context_active()},
        {"http_closed", zorvik_http_context_closed()},
        {"auth_active", zorvik_auth_active()},
        {"auth_closed", zorvik_auth_closed()}});
  } else if (op == "reload") {
    if (w == nullptr) return fail("no window");
    webkit_web_view_reload(w->web_view());
    ok();
  } else if (op == "load") {
    if (w == nullptr) return fail("no window");
    webkit_web_view_load_uri(w->web_view(), request.value("url", "").c_str());
    ok();
  } else if (op == "open_window") {
    zorvik::shell::WindowDefinition def;
    def.label = label;
    def.title = label;
    def.width = 400;
    def.height = 300;
    def.url = request.value("url", "");
    g_app->create_window(def);
    ok();
  } else if (op == "destroy_window") {
    if (w == nullptr) return fail("no window");
    gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
    ok();
  } else if (op == "close_window") {
    if (w == nullptr) return fail("no window");
    gtk_window_close(w->gtk_window());
    ok();
  } else if (op == "resize") {
    if (w == nullptr) return fail("no window");
    gtk_window_resize(w->gtk_window(), request.value("width", 0), request.value("height", 0));
    ok();
  } else if (op == "screenshot") {
    // The whole screen as the user would see it, or with "only_window" the
    // window's content alone (read from the screen too), as a PNG file;
    // "scale" (0 to 1) shrinks it.
    GdkWindow* root = gdk_get_default_root_window();
    GdkRectangle area{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
    if (request.value("only_window", false)) {
      if (w == nullptr) return fail("no window");
      GtkWidget* top = GTK_WIDGET(w->gtk_window());
      GtkWidget* content = gtk_bin_get_child(GTK_BIN(top));
      int x = 0;
      int y = 0;
      if (content == nullptr || !gtk_widget_translate_coordinates(content, top, 0, 0, &x, &y)) {
        return fail("no window content");
      }
      int origin_x = 0;
      int origin_y = 0;
      gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
      area = {origin_x + x, origin_y + y, gtk_widget_get_allocated_width(content),
              gtk_widget_get_allocated_height(content)};
    }
    auto shot = zorvik::platform::GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_get_from_window(root, area.x, area.y, area.width, area.height));
    if (!shot) return fail("no screenshot");
    const double scale = request.value("scale", 1.0);
    if (scale > 0 && scale < 1) {
      const int width = std::max(1, int(gdk_pixbuf_get_width(shot.get()) * scale + 0.5));
      const int height = std::max(1, int(gdk_pixbuf_get_height(shot.get()) * scale + 0.5));
      shot = zorvik::platform::GObjectPtr<GdkPixbuf>::adopt(
          gdk_pixbuf_scale_simple(shot.get(), width, height, GDK_INTERP_HYPER));
      if (!shot) return fail("no screenshot");
    }
    const bool saved = gdk_pixbuf_save(shot.get(), request.value("path", "").c_str(), "png", nullptr,
                                       "compression", "9", nullptr);
    if (!saved) return fail("cannot save the screenshot");
    ok();
  } else if (op == "sign_in") {
    GtkWindow* window = sign_in_window();
    const std::string action = request.value("action", "state");
    if (action == "state") return ok(window != nullptr ? sign_in_state(window) : json(nullptr));
    if (window == nullptr) return fail("no sign-in window");
    if (action == "close") {
      gtk_window_close(window);
    } else if (action == "escape") {
      GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
      event->key.keyval = GDK_KEY_Escape;
      event->key.send_event = TRUE;
      gboolean handled = FALSE;
      g_signal_emit_by_name(window, "key-press-event", event, &handled);
      gdk_event_free(event);
    } else if (action == "cancel_button") {
      GtkButton* button = labelled_button(window, "Annuler");
      if (button == nullptr) return fail("no Annuler button");
      gtk_button_clicked(button);
    } else if (action == "eval") {
      auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
      const std::string script = request.value("script", "");
      return webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                            nullptr, on_eval_done, std::make_unique<json>(id).release());
    } else {
      return fail("unknown sign-in action " + action);
    }
    ok();
  } else if (op == "save_dialog") {
    std::string error;
    ShellWindow* main = g_app->window("main");
    json value = zorvik::e2e::save_dialog(request, main != nullptr ? main->gtk_window() : nullptr, error);
    if (!error.empty()) return fail(error);
    ok(value);
  } else if (op == "context_menu") {
    if (w == nullptr) return fail("no window");
    click(w->web_view(), 3, request.value("x", 10.0), request.value("y", 10.0));
    // Answers once a menu shows, or after wait_ms without one.
    const gint64 wait_ms = std::clamp<gint64>(request.value("wait_ms", 1500), 0, 600000);
    g_timeout_add(20, poll_menu, new MenuWait{id, w->web_view(), g_get_monotonic_time() + wait_ms * 1000});
  } else if (op == "click") {
    if (w == nullptr) return fail("no window");
    ok();  // before the click: what it opens may run a loop of its own
    click(w->web_view(), 1, request.value("x", 0.0), request.value("y", 0.0));
  } else if (op == "key") {
    if (w == nullptr) return fail("no window");
    const std::string key = request.value("key", "");
    const guint keyval = gdk_keyval_from_name(key.c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return fail("unknown key " + key);
    ok();  // before the key: it may end the program
    press_key(w->gtk_window(), keyval, request.value("control", false));
  } else if (op == "download") {
    if (w == nullptr) return fail("no window");
    const auto download = zorvik::platform::GObjectPtr<WebKitDownload>::adopt(
        webkit_web_view_download_uri(w->web_view(), request.value("url", "").c_str()));
    ok();
  } else if (op == "foreign_view") {
    ShellWindow* main = g_app->window("main");
    if (main == nullptr) return fail("no main window");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(main->web_view()), nullptr));
    zorvik::shell::restrict_web_view(view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_foreign_load), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_foreign_failed), nullptr);
    gtk_widget_show_all(window);
    g_foreign = json::object();
    g_foreign_view = view;
    webkit_web_view_load_uri(view, request.value("url", "").c_str());
    ok();
  } else if (op == "foreign_eval") {
    if (g_foreign_view == nullptr) return fail("no foreign view");
    const std::string script = request.value("script", "");
    webkit_web_view_call_async_javascript_function(g_foreign_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_eval_done, std::make_unique<json>(id).release());
  } else if (op == "alert") {
    GtkWidget* alert = shown_alert();
    const std::string action = request.value("action", "inspect");
    if (action == "inspect") {
      if (alert == nullptr) return ok();
      gchar* title = nullptr;
      gchar* text = nullptr;
      g_object_get(alert, "text", &title, "secondary-text", &text, nullptr);
      const zorvik::platform::GCharPtr own_title(title), own_text(text);
      GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(alert));
      ShellWindow* main = g_app->window("main");
      ok({{"title", title != nullptr ? title : ""},
          {"text", text != nullptr ? text : ""},
          {"button", alert_button(alert) != nullptr ? gtk_button_get_label(alert_button(alert)) : ""},
          {"modal", gtk_window_get_modal(GTK_WINDOW(alert)) != FALSE},
          {"over_main", main != nullptr && parent == main->gtk_window()}});
    } else if (action == "press") {
      GtkButton* button = alert != nullptr ? alert_button(alert) : nullptr;
      if (button == nullptr) return fail("no message shows");
      ok();  // before the press: it may end the program
      gtk_button_clicked(button);
    } else {
      return fail("unknown alert action " + action);
    }
  } else if (op == "quit") {
    ok();
    g_app->quit();
  } else {
    fail("unknown op " + op);
  }
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  if ((condition & (G_IO_HUP | G_IO_ERR)) != 0 && (condition & G_IO_IN) == 0) {
    if (g_app != nullptr) g_app->quit();
    return G_SOURCE_REMOVE;
  }
  gchar* raw = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
  GCharPtr line(raw);
  if (status == G_IO_STATUS_EOF) {
    if (g_app != nullptr) g_app->quit();
    return G_SOURCE_REMOVE;
  }
  if (status == G_IO_STATUS_NORMAL && line) {
    try {
      handle(std::string(line.get(), length));
    } catch (const std::exception& e) {
      answer({{"ok", false}, {"error", e.what()}});
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  // The answers keep standard output to themselves: they go out on a copy of
  // it that no child process inherits, and standard output becomes standard
  // error. What a child (WebKit's processes, a program the shell starts) or a
  // library writes there can then never fall between two answers.
  const int answers = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  g_answers = ::fdopen(answers, "w");
  if (g_answers == nullptr) return 1;
  // The bridges' state as the program ends normally (not after a forced end).
  std::atexit([] {
    answer({{"event", "exit"}, {"http_closed", zorvik_http_context_closed()}});
  });
  return zorvik::run_zorvik([](zorvik::shell::Builder& builder) {
    builder.on_ready([](App& app) {
      g_app = &app;
      GIOChannel* in = g_io_channel_unix_new(0);
      g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
      g_io_channel_unref(in);
      if (ShellWindow* main = app.window("main")) {
        g_signal_connect(webkit_web_view_get_context(main->web_view()), "download-started",
                         G_CALLBACK(on_download_started), nullptr);
      }
      answer({{"event", "ready"}});
    });
    builder.on_window_created([](App&, ShellWindow& window) {
      if (window.label() == "main") g_signal_connect(window.gtk_window(), "map", G_CALLBACK(on_main_map), &window);
    });
  });
}
