#pragma once
// The test shell's hand on the save panel (and on the documents picker's file
// chooser), so end-to-end scenarios save and pick files without a person:
// find the open file chooser and the replace question
// among the toplevel windows, read them (the chooser's proposed name, folder,
// filters, ...), and answer them as a user would.
//
//   {"op":"save_dialog","action":"inspect"}             -> {"chooser": {...}|null, "question": {...}|null}
//   {"op":"save_dialog","action":"choose","path":P}     types P's folder and name, then presses Save
//   {"op":"save_dialog","action":"dismiss"}             presses Cancel in the chooser
//   {"op":"save_dialog","action":"filter","names":[N]}  which names the chooser's selected filter lets through
//   {"op":"save_dialog","action":"pick","paths":[P]}    an open chooser: selects the files (one folder), presses Open
//   {"op":"save_dialog","action":"replace"|"keep"}      answers the replace question

#include <string>

#include <nlohmann/json.hpp>

namespace zorvik::e2e {

// The answer's value, or the error text in `error`.
nlohmann::json save_dialog(const nlohmann::json& request, std::string& error);

}  // namespace zorvik::e2e
