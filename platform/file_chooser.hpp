#pragma once
// The program's file choosers, the save panel's (platform/save_panel_gtk.hpp)
// and the documents picker's (platform/shell/open_file_chooser.hpp), made here
// alike: a GtkFileChooserNative
// - titled with what it is for, at every showing (GTK's own dialog is
//   otherwise titled with the program's name, and with nothing once shown
//   again after a hide);
// - opening in the folder a file was last chosen in during this run, else in
//   the documents folder, else in the home folder (platform/chooser_folder.hpp);
// - whose GTK dialog keeps within the screen (platform/screen_fitted_chooser.hpp);
// - whose name field shows no list of the folder's matching names. That list
//   holds the pointer while it shows, and the press that closes it goes
//   nowhere else: after typing the start of a name the folder holds, the
//   first press on "Enregistrer" or "Ouvrir" did nothing.
//
//   auto chooser = new_file_chooser(window, GTK_FILE_CHOOSER_ACTION_OPEN, "Ajouter des documents");
//   ... on its response: remember_chosen_file(path);   // the next chooser opens in that folder
//
// Main thread only.

#include <gtk/gtk.h>

#include "platform/gobject_ptr.hpp"

namespace zorvik::platform {

// As gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr),
// starting in the folder above; null when it cannot be made.
GObjectPtr<GtkFileChooserNative> new_file_chooser(GtkWindow* parent, GtkFileChooserAction action,
                                                         const char* title);

}  // namespace zorvik::platform
