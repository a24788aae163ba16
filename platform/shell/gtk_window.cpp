// Window and web-view creation, and the signals that feed the page hooks.

#include "platform/shell/gtk_app.hpp"
#include "platform/shell/gtk_css.hpp"
#include "platform/shell/open_file_chooser.hpp"
#include "platform/shell/page_keys.hpp"
#include "platform/shell/page_painting.hpp"
#include "platform/shell/web_view_policy.hpp"

namespace zorvik::shell {
namespace {

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const noexcept { webkit_user_script_unref(script); }
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      auto* request = webkit_navigation_action_get_request(action);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(window->web_view()), "zorvik-app"));
      if (uri != nullptr && app != nullptr && app->on_navigation(*window, uri)) {
        window->pending_url = uri;
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The program has one window; pages never open another.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: WebKit's default handling
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(view), "zorvik-app"));
  if (app != nullptr) app->on_load_changed(*static_cast<ShellWindow*>(data), event);
}

void on_uri_notify(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(view), "zorvik-app"));
  if (app != nullptr) app->on_uri_changed(*static_cast<ShellWindow*>(data));
}

// TRUE tells WebKit the reply is ours: every call is answered (or rejected,
// when its Reply goes unanswered), never left to WebKit's default.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(window->web_view()), "zorvik-app"));
  if (app == nullptr) return FALSE;
  app->on_command_message(*window, value, reply);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(view), "zorvik-app"));
  if (app != nullptr) app->on_window_event(*static_cast<ShellWindow*>(data), WindowEventKind::WebProcessEnded);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(window->gtk_window()), "zorvik-app"));
  if (app == nullptr) return FALSE;
  app->on_close_requested(*window);
  return TRUE;  // the window goes once its page's storage has settled
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(widget), "zorvik-app"));
  if (app != nullptr) app->on_window_destroyed(*static_cast<ShellWindow*>(data));
}

// Makes the title bar transparent and as small as its buttons, so the page
// runs under it and receives the clicks beside the buttons.
GtkWidget* overlay_title_bar() {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), "close,minimize,maximize:");
  gtk_widget_set_halign(bar, GTK_ALIGN_START);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  style_widget(bar, "zorvik-overlay",
               "headerbar.zorvik-overlay { background: transparent; border: none; box-shadow: none; min-height: 0; }");
  return bar;
}

}  // namespace

ShellWindow* GtkApp::create_window(const WindowDefinition& definition) {
  auto content = platform::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& script : config_.page_scripts) {
    const std::string source(script.source);
    const std::unique_ptr<WebKitUserScript, UserScriptUnref> user_script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  }

  const auto settings = platform::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  paint_web_view(settings.get());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content.get(), "settings", settings.get(),
                                            nullptr));
  restrict_web_view(view);
  offer_file_chooser(view, config_.file_field_accept);
  follow_page_keys(view, content.get());

  GtkWidget* gtk_window = gtk_application_window_new(application_.get());
  gtk_window_set_title(GTK_WINDOW(gtk_window), definition.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(gtk_window), definition.width, definition.height);

  // The minimum size is the content's: geometry hints would also count the
  // client-side frame, and the page could then be squeezed below it.
  gtk_widget_set_size_request(GTK_WIDGET(view), definition.min_width > 0 ? definition.min_width : -1,
                              definition.min_height > 0 ? definition.min_height : -1);
  if (definition.overlay_title_bar) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), overlay_title_bar());
    gtk_container_add(GTK_CONTAINER(gtk_window), overlay);
    // An empty title-bar widget: no system title bar, no title drawn. The
    // theme would still give it a title bar's height and background.
    GtkWidget* no_title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    style_widget(no_title_bar, "zorvik-no-title-bar",
                 ".zorvik-no-title-bar { min-height: 0; padding: 0; margin: 0; border: none;"
                 " background: none; box-shadow: none; }");
    gtk_window_set_titlebar(GTK_WINDOW(gtk_window), no_title_bar);
    gtk_widget_show_all(overlay);
    gtk_widget_show(no_title_bar);
  } else {
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
  }

  auto& window = *windows_.emplace_back(
      std::make_unique<ShellWindow>(GTK_WINDOW(gtk_window), view, content.get(), definition.label));
  g_object_set_data(G_OBJECT(view), "zorvik-app", this);
  g_object_set_data(G_OBJECT(gtk_window), "zorvik-app", this);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed_cb), &window);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_notify), &window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
  const std::string message_signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(content.get(), message_signal.c_str(), G_CALLBACK(on_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kMessageHandler, nullptr);
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete_event), &window);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), &window);

  if (builder_.window_created_) builder_.window_created_(*this, window);
  if (!definition.url.empty()) webkit_web_view_load_uri(view, definition.url.c_str());
  if (definition.visible) gtk_window_present(GTK_WINDOW(gtk_window));
  return &window;
}

bool GtkApp::on_navigation(ShellWindow& window, std::string_view target) noexcept {
  try {
    for (auto& plugin : builder_.plugins_) {
      if (plugin.on_navigation && !plugin.on_navigation(*this, window.info(), target)) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

void GtkApp::on_load_changed(ShellWindow& window, WebKitLoadEvent event) noexcept {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  try {
    std::string url;
    if (event == WEBKIT_LOAD_STARTED) {
      url = window.pending_url;
    } else if (const char* uri = webkit_web_view_get_uri(window.web_view()); uri != nullptr) {
      url = uri;
    }
    const auto kind = event == WEBKIT_LOAD_STARTED ? PageLoad::Started : PageLoad::Finished;
    for (auto& plugin : builder_.plugins_) {
      if (plugin.on_page_load) plugin.on_page_load(*this, window.info(), kind, url);
    }
  } catch (...) {
    // Hooks never unwind into WebKit.
  }
}

void GtkApp::on_uri_changed(ShellWindow& window) noexcept {
  try {
    const char* uri = webkit_web_view_get_uri(window.web_view());
    std::optional<std::string> now;
    if (uri != nullptr) now = uri;
    const auto before = window.state().current_url();
    window.state().set_current_url(now);
    // The first address is the start. Any later change that no navigation
    // decision announced (a fragment jump, a history entry pushed by script)
    // is still a navigation: the hooks hear of it, though it cannot be undone.
    if (!window.seen_first_url) {
      window.seen_first_url = now.has_value();
      return;
    }
    // A change to the target a decision just allowed is that same navigation.
    if (now != before && now != std::optional<std::string>(window.pending_url)) {
      on_navigation(window, now.value_or(""));
    }
  } catch (...) {
  }
}

}  // namespace zorvik::shell
