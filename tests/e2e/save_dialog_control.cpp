#include "tests/e2e/save_dialog_control.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace zorvik::e2e {
namespace {

using nlohmann::json;
using platform::GCharPtr;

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

json box(int x, int y, int width, int height) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Where a shown widget lies on the screen (root coordinates), or null.
json screen_box(GtkWidget* widget) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(top);
  int x = 0;
  int y = 0;
  if (window == nullptr || !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return nullptr;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  return box(origin_x + x, origin_y + y, gtk_widget_get_allocated_width(widget),
             gtk_widget_get_allocated_height(widget));
}

// The window's frame and the work area of the monitor it is on, as the
// person's screen offers them.
json placement(GtkWindow* window) {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return nullptr;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(shown, &frame);
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown), &area);
  return {{"frame", box(frame.x, frame.y, frame.width, frame.height)},
          {"workarea", box(area.x, area.y, area.width, area.height)}};
}

json describe_chooser(GtkWindow* window) {
  GtkFileChooser* files = GTK_FILE_CHOOSER(window);
  json filters = json::array();
  GSList* list = gtk_file_chooser_list_filters(files);
  for (GSList* item = list; item != nullptr; item = item->next) {
    filters.push_back(text_or_null(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data))));
  }
  g_slist_free(list);
  const bool save = gtk_file_chooser_get_action(files) == GTK_FILE_CHOOSER_ACTION_SAVE;
  GCharPtr name(save ? gtk_file_chooser_get_current_name(files) : nullptr);
  GCharPtr folder(gtk_file_chooser_get_current_folder(files));
  GtkFileFilter* selected = gtk_file_chooser_get_filter(files);
  return {{"title", text_or_null(gtk_window_get_title(window))},
          {"name", text_or_null(name.get())},
          {"folder", text_or_null(folder.get())},
          {"selected_filter", selected != nullptr ? text_or_null(gtk_file_filter_get_name(selected)) : json(nullptr)},
          {"multiple", bool(gtk_file_chooser_get_select_multiple(files))},
          {"filters", filters},
          {"save_mode", save},
          {"create_folders", bool(gtk_file_chooser_get_create_folders(files))},
          {"modal", bool(gtk_window_get_modal(window))},
          {"has_parent", gtk_window_get_transient_for(window) != nullptr},
          {"placement", placement(window)},
          {"accept_button", screen_box(gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT))},
          {"cancel_button", screen_box(gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL))}};
}

// The question and the window it belongs to: "main" (the program's main
// window), "chooser" (an open file chooser), "other" or null (none).
json describe_question(GtkWindow* window, GtkWindow* main) {
  gchar* text = nullptr;
  g_object_get(window, "text", &text, nullptr);
  GCharPtr owned(text);
  GtkWindow* parent = gtk_window_get_transient_for(window);
  const json parent_name = parent == nullptr                    ? json(nullptr)
                           : parent == main                     ? json("main")
                           : GTK_IS_FILE_CHOOSER_DIALOG(parent) ? json("chooser")
                                                                : json("other");
  return {{"text", text_or_null(text)},
          {"parent", parent_name},
          {"modal", bool(gtk_window_get_modal(window))},
          {"placement", placement(window)}};
}

// Which of `names` the chooser's selected filter lets through, each judged by
// its name and the content type its name suggests.
json filter_passes(GtkWindow* window, const json& names) {
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(window));
  json passes = json::array();
  for (const auto& entry : names) {
    const std::string name = entry.is_string() ? entry.get<std::string>() : "";
    GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
    GtkFileFilterInfo info{};
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
    info.display_name = name.c_str();
    info.mime_type = mime.get();
    passes.push_back(filter == nullptr || gtk_file_filter_filter(filter, &info));
  }
  return passes;
}

// The first widget under `widget` (itself included) that `test` accepts.
template <typename Test>
GtkWidget* find_widget(GtkWidget* widget, Test test) {
  if (test(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
    found = find_widget(GTK_WIDGET(item->data), test);
  }
  g_list_free(children);
  return found;
}

bool has_empty_image(GtkWidget* widget) {
  return find_widget(widget, [](GtkWidget* w) {
           return GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_EMPTY;
         }) != nullptr;
}

// Whether the chooser's path bar shows its current folder with all its icons.
// GTK 3's path bar looks up the home and desktop buttons' icons in the
// background and, when the folder changes before an answer came, frees the
// button the answer is for and then aborts on it (gtkpathbar.c,
// set_button_image_get_info_cb). A person does not change folders within
// milliseconds of the chooser opening; a scenario does, so it waits for this.
bool path_bar_settled(GtkWidget* dialog) {
  GtkWidget* bar = find_widget(dialog, [](GtkWidget* w) { return g_str_equal(G_OBJECT_TYPE_NAME(w), "GtkPathBar"); });
  if (bar == nullptr) return false;
  GCharPtr folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
  GCharPtr shown_name(folder ? g_filename_display_basename(folder.get()) : nullptr);
  if (shown_name == nullptr || has_empty_image(bar)) return false;
  bool shows_folder = false;
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* item = buttons; item != nullptr; item = item->next) {
    auto* button = GTK_WIDGET(item->data);
    if (!GTK_IS_TOGGLE_BUTTON(button) || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) continue;
    // The root's button has an icon and no label.
    GtkWidget* label = find_widget(button, [](GtkWidget* w) { return GTK_IS_LABEL(w); });
    const char* text = label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "/";
    shows_folder = g_str_equal(text, shown_name.get());
  }
  g_list_free(buttons);
  return shows_folder;
}

// Moves the chooser to the folder once its path bar has settled, then presses
// Save (or Open) once the chooser shows the folder, and for an open chooser
// once it has selected the files: all are asynchronous, and the name is read
// against the folder shown.
struct PendingChoice {
  platform::GObjectPtr<GtkWidget> dialog;
  std::string folder;
  std::vector<std::string> files;
  std::string name;  // a save chooser's name, typed with the folder and again just before Save
  int tries = 0;
  bool moved = false;
  bool selected = false;
};

void move_to_folder(PendingChoice& choice) {
  auto* chooser = GTK_FILE_CHOOSER(choice.dialog.get());
  gtk_file_chooser_set_current_folder(chooser, choice.folder.c_str());
  if (!choice.name.empty()) gtk_file_chooser_set_current_name(chooser, choice.name.c_str());
  choice.moved = true;
  choice.tries = 0;
}

bool shows_files(GtkFileChooser* chooser, const std::vector<std::string>& files) {
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  std::size_t count = 0;
  bool all = true;
  for (GSList* item = names; item != nullptr; item = item->next, ++count) {
    all = all && std::find(files.begin(), files.end(), static_cast<const char*>(item->data)) != files.end();
  }
  g_slist_free_full(names, g_free);
  return all && count == files.size();
}

gboolean press_save_when_ready(gpointer data) {
  auto* choice = static_cast<PendingChoice*>(data);
  if (!choice->moved) {
    // Bounded, so that a path bar laid out otherwise in a later GTK never holds the choice.
    if (path_bar_settled(choice->dialog.get()) || ++choice->tries > 500) move_to_folder(*choice);
    return G_SOURCE_CONTINUE;
  }
  auto* chooser = GTK_FILE_CHOOSER(choice->dialog.get());
  GCharPtr current(gtk_file_chooser_get_current_folder(chooser));
  const bool in_folder = current && choice->folder == current.get();
  if (in_folder && !choice->files.empty() && !choice->selected) {
    for (const auto& file : choice->files) gtk_file_chooser_select_filename(chooser, file.c_str());
    choice->selected = true;
  }
  const bool ready = in_folder && (choice->files.empty() || shows_files(chooser, choice->files));
  if (ready || ++choice->tries > 100) {
    // The name's entry completes a name from the folder's files (it may have
    // added "nom.txt"'s ".txt" to "nom" by now); the person's name is what
    // they typed, so it is set again right before Save.
    if (!choice->name.empty()) gtk_file_chooser_set_current_name(chooser, choice->name.c_str());
    gtk_dialog_response(GTK_DIALOG(choice->dialog.get()), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void drop_choice(gpointer data) { std::unique_ptr<PendingChoice>(static_cast<PendingChoice*>(data)); }

}  // namespace

json save_dialog(const json& request, GtkWindow* main, std::string& error) {
  const std::string action = request.value("action", "");
  if (action == "inspect") {
    GtkWindow* open = chooser();
    GtkWindow* asked = question();
    return {{"chooser", open != nullptr ? describe_chooser(open) : json(nullptr)},
            {"question", asked != nullptr ? describe_question(asked, main) : json(nullptr)}};
  }
  if (action == "filter") {
    GtkWindow* open = chooser();
    if (open == nullptr) {
      error = "no file chooser is open";
      return nullptr;
    }
    return filter_passes(open, request.value("names", json::array()));
  }
  if (action == "pick") {
    GtkWindow* open = chooser();
    const json paths = request.value("paths", json::array());
    if (open == nullptr || !paths.is_array() || paths.empty()) {
      error = open == nullptr ? "no file chooser is open" : "no paths";
      return nullptr;
    }
    auto choice = std::make_unique<PendingChoice>();
    choice->dialog = platform::GObjectPtr<GtkWidget>::retain(GTK_WIDGET(open));
    for (const auto& path : paths) choice->files.push_back(path.is_string() ? path.get<std::string>() : "");
    GCharPtr folder(g_path_get_dirname(choice->files.front().c_str()));
    choice->folder = folder.get();
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, press_save_when_ready, choice.release(), drop_choice);
    return nullptr;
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
    auto choice = std::make_unique<PendingChoice>();
    choice->dialog = platform::GObjectPtr<GtkWidget>::retain(GTK_WIDGET(open));
    choice->folder = folder.get();
    choice->name = name.get();
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, press_save_when_ready, choice.release(), drop_choice);
    return nullptr;
  }
  if (action == "save_name") {
    GtkWindow* open = chooser();
    if (open == nullptr) {
      error = "no file chooser is open";
      return nullptr;
    }
    const std::string name = request.value("name", "");
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(open), name.c_str());
    gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_ACCEPT);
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
