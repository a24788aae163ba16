#pragma once
// File chooser dialogs that fit the screen they open on. GTK 3's own file
// chooser dialog (the one a GtkFileChooserNative shows when no desktop portal
// stands in for it) sizes itself from the font, about 45 lines of text: on a
// screen 800 pixels high its Cancel and Save buttons fall below the screen's
// edge. This keeps that dialog within the work area of the monitor it opens
// on (its parent's, else the primary one), every time it is shown.
//
// Main thread only. platform/file_chooser.hpp applies it to every chooser.

#include <gtk/gtk.h>

namespace zorvik::platform {

// Fits `dialog` now, before it first takes a size, and again each time it
// shows, as `parent` (may be null) may have moved to another monitor meanwhile.
void keep_within_screen(GtkWindow* dialog, GtkWindow* parent);

}  // namespace zorvik::platform
