#pragma once
// Styles one widget with a rule of our own: the widget gets `css_class`, and
// `css` (which should select that class) is given at application priority.

#include <string>

#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace zorvik::shell {

inline bool style_widget(GtkWidget* widget, const char* css_class, const std::string& css) {
  auto provider = platform::GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  if (!gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr)) return false;
  auto* context = gtk_widget_get_style_context(widget);
  gtk_style_context_add_class(context, css_class);
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return true;
}

}  // namespace zorvik::shell
