#include "tests/e2e/save_dialog_control.hpp"

#include <memory>

#include <gtk/gtk.h>

#include "platform/shell/gobject_ptr.hpp"

namespace zorvik::e2e {
namespace {

using nlohmann::json;
using shell::GCharPtr;

template <typename Test>
GtkWindow* visible_toplevel(Test test) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(widget) && test(widget)) found = GTK_WINDOW(widget);
  }
  g_list_free(windows);
  return found;
}

GtkWindow* chooser() {
  return visible_toplevel([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}
GtkWindow* question() {
  return visible_toplevel([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
}

json text_or_null(const char* text) { return text != nullptr ? json(text) : json(nullptr); }

json describe_chooser(GtkWindow* window) {
  GtkFileChooser* files = GTK_FILE_CHOOSER(window);
  json filters = json::array();
  GSList* list = gtk_file_chooser_list_filters(files);
  for (GSList* item = list; item != nullptr; item = item->next) {
    filters.push_back(text_or_null(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data))));
  }
  g_slist_free(list);
  GCharPtr name(gtk_file_chooser_get_current_name(files));
  return {{"name", text_or_null(name.get())},
          {"filters", filters},
          {"save_mode", gtk_file_chooser_get_action(files) == GTK_FILE_CHOOSER_ACTION_SAVE},
          {"create_folders", bool(gtk_file_chooser_get_create_folders(files))},
          {"modal", bool(gtk_window_get_modal(window))},
          {"has_parent", gtk_window_get_transient_for(window) != nullptr}};
}

json describe_question(GtkWindow* window) {
  gchar* text = nullptr;
  g_object_get(window, "text", &text, nullptr);
  GCharPtr owned(text);
  return {{"text", text_or_null(text)}};
}

// Presses Save once the chooser shows the folder: setting the folder is
// asynchronous, and the name is read against the folder shown.
struct PendingChoice {
  shell::GObjectPtr<GtkWidget> dialog;
  std::string folder;
  int tries = 0;
};

gboolean press_save_when_ready(gpointer data) {
  auto* choice = static_cast<PendingChoice*>(data);
  GCharPtr current(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(choice->dialog.get())));
  if ((current && choice->folder == current.get()) || ++choice->tries > 100) {
    gtk_dialog_response(GTK_DIALOG(choice->dialog.get()), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void drop_choice(gpointer data) { std::unique_ptr<PendingChoice>(static_cast<PendingChoice*>(data)); }

}  // namespace

json save_dialog(const json& request, std::string& error) {
  const std::string action = request.value("action", "");
  if (action == "inspect") {
    GtkWindow* open = chooser();
    GtkWindow* asked = question();
    return {{"chooser", open != nullptr ? describe_chooser(open) : json(nullptr)},
            {"question", asked != nullptr ? describe_question(asked) : json(nullptr)}};
  }
  if (action == "choose" || action == "dismiss") {
    GtkWindow* open = chooser();
    if (open == nullptr) {
      error = "no file chooser is open";
      return nullptr;
    }
    if (action == "dismiss") {
      gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
      return nullptr;
    }
    const std::string path = request.value("path", "");
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    GCharPtr name(g_path_get_basename(path.c_str()));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(open), folder.get());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(open), name.get());
    auto choice = std::make_unique<PendingChoice>(
        PendingChoice{shell::GObjectPtr<GtkWidget>::retain(GTK_WIDGET(open)), folder.get()});
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, press_save_when_ready, choice.release(), drop_choice);
    return nullptr;
  }
  if (action == "replace" || action == "keep") {
    GtkWindow* asked = question();
    if (asked == nullptr) {
      error = "no question is open";
      return nullptr;
    }
    gtk_dialog_response(GTK_DIALOG(asked), action == "replace" ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    return nullptr;
  }
  error = "unknown save_dialog action " + action;
  return nullptr;
}

}  // namespace zorvik::e2e
