#include "platform/screen_fitted_chooser.hpp"

#include <set>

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

GdkMonitor* monitor_for(GtkWindow* dialog, GtkWindow* parent) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
  GdkWindow* parent_shown = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  if (parent_shown != nullptr) return gdk_display_get_monitor_at_window(display, parent_shown);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary != nullptr ? primary : gdk_display_get_monitor(display, 0);
}

// Caps the dialog's size at nine tenths of the monitor's work area: the rest
// is room for a window manager's title bar and frame, which come on top. GTK
// holds every size the dialog asks for itself (from the font, or the size
// saved from an earlier run) to these bounds.
void fit_to(GtkWindow* dialog, GtkWindow* parent) {
  GdkMonitor* monitor = monitor_for(dialog, parent);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return;
  GdkGeometry bounds{};
  bounds.max_width = area.width * 9 / 10;
  bounds.max_height = area.height * 9 / 10;
  gtk_window_set_geometry_hints(dialog, nullptr, &bounds, GDK_HINT_MAX_SIZE);
}

void fit(GtkWidget* dialog, gpointer) { fit_to(GTK_WINDOW(dialog), gtk_window_get_transient_for(GTK_WINDOW(dialog))); }

}  // namespace

shell::GObjectPtr<GtkFileChooserNative> new_screen_fitted_chooser(GtkWindow* parent, GtkFileChooserAction action) {
  // GtkFileChooserNative does not hand out its dialog: it is the one file
  // chooser dialog that appears among the toplevels as the chooser is made.
  const std::set<GtkWidget*> before = file_chooser_dialogs();
  auto chooser = shell::GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr));
  if (!chooser) return chooser;
  for (GtkWidget* dialog : file_chooser_dialogs()) {
    if (before.count(dialog) != 0) continue;
    // Fitted before it first takes a size, and again each time it shows, as
    // its parent may have moved to another monitor meanwhile.
    fit_to(GTK_WINDOW(dialog), parent);
    g_signal_connect(dialog, "show", G_CALLBACK(fit), nullptr);
  }
  return chooser;
}

}  // namespace zorvik::platform
