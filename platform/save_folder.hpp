#pragma once
// The folder the save panel opens in: the user's documents folder when there
// is one, else the home folder. Without a folder set, the file chooser would
// open wherever its own default lands (the file system's root, for a program
// started outside a terminal).

#include <string>

namespace zorvik::platform {

// `documents` and `home` as the desktop names them (either may be null).
// Answers the first that is an absolute path to an existing folder (a link
// to one counts), or "" when neither is.
std::string save_start_folder(const char* documents, const char* home);

}  // namespace zorvik::platform
