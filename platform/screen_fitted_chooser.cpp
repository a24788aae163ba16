#include "platform/screen_fitted_chooser.hpp"

namespace zorvik::platform {
namespace {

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

void keep_within_screen(GtkWindow* dialog, GtkWindow* parent) {
  fit_to(dialog, parent);
  g_signal_connect(dialog, "show", G_CALLBACK(fit), nullptr);
}

}  // namespace zorvik::platform
