#include "platform/file_chooser.hpp"

#include <set>
#include <string>

#include "platform/chooser_folder.hpp"
#include "platform/screen_fitted_chooser.hpp"

namespace zorvik::platform {
namespace {

std::set<GtkWidget*> file_chooser_dialogs() {
  std::set<GtkWidget*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) found.insert(GTK_WIDGET(item->data));
  }
  g_list_free(windows);
  return found;
}

// Each name field of the dialog (the name to save under, and the location
// field an open chooser makes when the person types) gets the focus before
// anyone can type in it: that is when its list is switched off. Off, GTK's
// completion also never notes the device that would hold the pointer, so a
// list it still shows (on a folder loading while the field has the focus)
// lets every press through.
void on_set_focus(GtkWindow*, GtkWidget* widget, gpointer) {
  if (widget == nullptr || !GTK_IS_ENTRY(widget)) return;
  GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(widget));
  if (completion != nullptr) gtk_entry_completion_set_popup_completion(completion, FALSE);
}

}  // namespace

GObjectPtr<GtkFileChooserNative> new_file_chooser(GtkWindow* parent, GtkFileChooserAction action,
                                                         const char* title) {
  // GtkFileChooserNative does not hand out its dialog: it is the one file
  // chooser dialog that appears among the toplevels as the chooser is made.
  const std::set<GtkWidget*> before = file_chooser_dialogs();
  auto chooser =
      GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr));
  if (!chooser) return chooser;
  for (GtkWidget* dialog : file_chooser_dialogs()) {
    if (before.count(dialog) != 0) continue;
    keep_within_screen(GTK_WINDOW(dialog), parent);
    g_signal_connect(dialog, "set-focus", G_CALLBACK(on_set_focus), nullptr);
  }
  const std::string folder = chooser_start_folder(last_chosen_folder().c_str(),
                                                  g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir());
  if (!folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser.get()), folder.c_str());
  return chooser;
}

}  // namespace zorvik::platform
