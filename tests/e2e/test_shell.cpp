// The test shell: the real program (same start-up, same shell library, same
// context) plus a control channel on standard input and output, so that the
// end-to-end scenarios can evaluate script in the page and read the window's
// state. Never installed; the product itself has no such hook.
//
// Requests and answers are JSON, one per line:
//   {"id":1,"op":"eval","script":"return 1 + 1"}            -> {"id":1,"ok":true,"value":2}
//   eval: an async function body run in the page's own world ("window" picks another window)
//   state, reload, load {url}, open_window {label,url}, destroy_window {label}, close_window {label},
//   resize {width,height}, screenshot {path}, quit
//   sign_in {action}: the sign-in window: "state" (null when none shows), "close" (as its close
//     button does), "escape", "cancel_button" ("Annuler"), "eval" {script} in its web view
//   save_dialog {action,...}: answers the save panel (tests/e2e/save_dialog_control.hpp)

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/shell/gobject_ptr.hpp"
#include "platform/shell/shell_window.hpp"
#include "platform/shell/sign_in_window.hpp"
#include "signin/zorvik_auth.h"
#include "src/startup.hpp"
#include "tests/e2e/save_dialog_control.hpp"
#include "transport/zorvik_http.h"

namespace {

using nlohmann::json;
using zorvik::shell::App;
using zorvik::shell::GCharPtr;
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

void answer(const json& message) {
  std::cout << message.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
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
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    answer({{"id", *id}, {"ok", false}, {"error", error != nullptr ? error->message : "failed"}});
    g_clear_error(&error);
    return;
  }
  json out = nullptr;
  if (!jsc_value_is_undefined(value)) {
    GCharPtr text(jsc_value_to_json(value, 0));
    if (text) out = json::parse(text.get(), nullptr, false);
  }
  g_object_unref(value);
  answer({{"id", *id}, {"ok", true}, {"value", out}});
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
  return {{"label", w.label()},
          {"title_bar_height", title_bar != nullptr ? bar.height : -1},
          {"visible", bool(gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())))},
          {"size", {width, height}},
          {"webview_size", {view.width, view.height}},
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
    // The whole screen as the user would see it, as a PNG file.
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (shot == nullptr) return fail("no screenshot");
    const bool saved = gdk_pixbuf_save(shot, request.value("path", "").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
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
    json value = zorvik::e2e::save_dialog(request, error);
    if (!error.empty()) return fail(error);
    ok(value);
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
  return zorvik::run_zorvik([](zorvik::shell::Builder& builder) {
    builder.on_ready([](App& app) {
      g_app = &app;
      GIOChannel* in = g_io_channel_unix_new(0);
      g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
      g_io_channel_unref(in);
      answer({{"event", "ready"}});
    });
    builder.on_window_created([](App&, ShellWindow& window) {
      if (window.label() == "main") g_signal_connect(window.gtk_window(), "map", G_CALLBACK(on_main_map), &window);
    });
  });
}
