#pragma once
// File choosers that fit the screen they open on. GTK 3's own file chooser
// dialog (the one a GtkFileChooserNative shows when no desktop portal stands
// in for it) sizes itself from the font, about 45 lines of text: on a screen
// 800 pixels high its Cancel and Save buttons fall below the screen's edge.
// The chooser made here keeps that dialog within the work area of the monitor
// it opens on (its parent's, else the primary one), every time it is shown.
//
// Main thread only.

#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace zorvik::platform {

// As gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
// null when it cannot be made.
shell::GObjectPtr<GtkFileChooserNative> new_screen_fitted_chooser(GtkWindow* parent, GtkFileChooserAction action);

}  // namespace zorvik::platform
