#pragma once
// The file-name patterns of a file field's accept list, for a GTK file
// filter: each extension token (".pdf") becomes a pattern that matches it in
// any letter case ("*.[pP][dD][fF]"), as the page decides a file's type by
// its extension whatever its case. Media types ("application/pdf",
// "image/*") are not names and are left out, and so is any token that is
// not a dot followed by letters and digits (it could not be written as a
// pattern without meaning something else).
//
//   accept_patterns(".pdf, .TXT,image/*")  // {"*.[pP][dD][fF]", "*.[tT][xX][tT]"}

#include <string>
#include <string_view>
#include <vector>

namespace zorvik::shell {

std::vector<std::string> accept_patterns(std::string_view accept);

}  // namespace zorvik::shell
