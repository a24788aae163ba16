#pragma once
// The folder the file choosers (the save panel's and the documents picker's)
// open in: the folder the person last chose a file in during this run, so
// that saving next to the documents just added, or adding more from where the
// last text went, needs no walk through the folders; before any choice (or
// once that folder is gone) the user's documents folder, else the home folder.
// Without a folder set, GTK's chooser would open on its "Recent" list (to
// open) or in the program's working folder (to save).
//
// The memory is one for both choosers, as a person working on a case keeps
// its documents and its exported texts in the same folder. It lives in this
// process only: it is never written anywhere and starts empty at each run.
//
//   remember_chosen_file("/home/u/Documents/Martin/bail.txt");
//   chooser_start_folder(last_chosen_folder().c_str(), documents, home);  // "/home/u/Documents/Martin"

#include <string>
#include <string_view>

namespace zorvik::platform {

// `last`, `documents` and `home` as absolute paths (any may be null or
// empty). Answers the first that is an existing folder (a link to one
// counts), or "" when none is.
std::string chooser_start_folder(const char* last, const char* documents, const char* home);

// Notes the folder of `path`, an absolute path to the file just saved or
// picked; anything else is ignored. Any thread. Should memory run out, the
// folder noted before stays.
void remember_chosen_file(std::string_view path) noexcept;

// The folder noted last in this run, or "" before any.
std::string last_chosen_folder();

}  // namespace zorvik::platform
