#include "platform/shell/page_tooltips.hpp"

namespace zorvik::shell {
namespace {

// Whether the topmost window under the pointer is `widget`'s own.
bool pointer_over_own_window(GtkWidget* widget) {
  GdkWindow* shown = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (shown == nullptr || pointer == nullptr) return false;
  // Asks the display server: null when the pointer is over no window of the
  // program (another program's, or the desktop).
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  return under != nullptr && gdk_window_get_toplevel(under) == gdk_window_get_toplevel(shown);
}

// Runs before the widget's own answer (the signal's class handler runs last).
gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer) {
  if (keyboard || pointer_over_own_window(widget)) return FALSE;  // the widget answers
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;  // no tooltip
}

}  // namespace

void keep_tooltips_under_pointer(GtkWidget* widget) noexcept {
  if (widget == nullptr) return;
  g_signal_connect(widget, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
}

}  // namespace zorvik::shell
