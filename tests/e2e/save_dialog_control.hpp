#pragma once
// The test shell's hand on the save panel (and on the documents picker's file
// chooser), so end-to-end scenarios save and pick files without a person:
// find the open file chooser and the replace question
// among the toplevel windows, read them (the chooser's proposed name, folder,
// filters, ...), and answer them as a user would.
//
//   {"op":"save_dialog","action":"inspect"}             -> {"chooser": {...}|null, "question": {...}|null}
//       each with its "placement" on the screen (frame, monitor's work area), the chooser with its
//       title and where its Save/Open and Cancel buttons lie, the question with the window it belongs to
//   {"op":"save_dialog","action":"choose","path":P}     types P's folder and name, then presses Save
//   {"op":"save_dialog","action":"save_name","name":N}  types N in the folder shown, then presses Save
//   {"op":"save_dialog","action":"dismiss"}             presses Cancel in the chooser
//   {"op":"save_dialog","action":"filter","names":[N]}  which names the chooser's selected filter lets through
//   {"op":"save_dialog","action":"pick","paths":[P]}    an open chooser: selects the files (one folder), presses Open
//   {"op":"save_dialog","action":"replace"|"keep"}      answers the replace question

#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace zorvik::e2e {

// The answer's value, or the error text in `error`. `main` is the program's
// main window (null when it has none), named as the question's parent.
nlohmann::json save_dialog(const nlohmann::json& request, GtkWindow* main, std::string& error);

}  // namespace zorvik::e2e
