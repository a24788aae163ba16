// A tooltip of the page's window shows only while the pointer is over that
// window: not while another window (a file chooser) lies under the pointer,
// and not once the pointer has left for no window of the program. Real
// windows and the real pointer of a virtual display of its own (see
// tests/CMakeLists.txt), with no window manager: windows lie where they are
// put.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "platform/shell/page_tooltips.hpp"

namespace zorvik::shell {
namespace {

void settle() {
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

GtkWidget* window_at(int x, int y, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  return window;
}

void put_pointer(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                  x, y);
  settle();
}

// What GTK asks before it shows the widget's tooltip.
bool tooltip_shown(GtkWidget* widget) {
  auto* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
  gboolean shown = FALSE;
  g_signal_emit_by_name(widget, "query-tooltip", 10, 10, FALSE, tooltip, &shown);
  g_object_unref(tooltip);
  return shown;
}

TEST(PageTooltips, ShowOnlyWhileThePointerIsOverTheirOwnWindow) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  // The page's window, and a chooser that comes over its top left corner.
  GtkWidget* page = window_at(0, 0, 400, 300);
  GtkWidget* button = gtk_button_new_with_label("Exporter");
  gtk_widget_set_tooltip_text(button, "Exporter les notes du dossier");
  keep_tooltips_under_pointer(button);
  gtk_container_add(GTK_CONTAINER(page), button);
  gtk_widget_show_all(page);
  GtkWidget* chooser = window_at(0, 0, 200, 150);
  settle();
  ASSERT_TRUE(gtk_widget_get_mapped(page));

  struct Case {
    bool chooser_shown;
    int x;
    int y;
    bool expected;
    const char* what;
  };
  const Case cases[] = {
      {false, 100, 100, true, "the pointer over the page's window"},
      {true, 100, 100, false, "a chooser came over the pointer"},
      {true, 300, 250, true, "the pointer over the page beside the chooser"},
      {true, 700, 600, false, "the pointer over no window of the program"},
      {false, 700, 600, false, "the chooser gone, the pointer still outside"},
      {false, 100, 100, true, "the pointer back over the page"},
  };
  for (const auto& c : cases) {
    if (c.chooser_shown) {
      gtk_widget_show_all(chooser);
    } else {
      gtk_widget_hide(chooser);
    }
    put_pointer(c.x, c.y);
    ASSERT_EQ(gtk_widget_get_mapped(chooser), c.chooser_shown);
    EXPECT_EQ(tooltip_shown(button), c.expected) << c.what;
  }
  gtk_widget_destroy(chooser);
  gtk_widget_destroy(page);
}

}  // namespace
}  // namespace zorvik::shell
