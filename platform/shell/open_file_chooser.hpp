#pragma once
// The file chooser a page's file field opens (the documents picker), titled
// "Ajouter des documents". WebKit's own chooser would show every file; this
// one offers the field's accepted types as its first filter, "Fichiers
// acceptés", and "Tous les fichiers" as the other, opens over the view's
// window (modal), and allows several files when the field does. It is made as
// every file chooser of the program (platform/file_chooser.hpp): it opens
// where the last file was picked or saved in this run, else in the documents
// folder. The field still checks what it gets: the filter is a
// convenience, and a file chosen under "Tous les fichiers" reaches the page
// as any other.
//
// The accepted types are the media types the field lists, as WebKit reports
// them; WebKitGTK leaves out the field's extensions, so a field that lists
// only extensions (the documents picker) reports nothing, and the filter is
// then made from `accept`, the page's accept list as the program knows it
// (platform/shell/accept_patterns.hpp). With neither, only "Tous les
// fichiers" is offered.
//
// Main thread only, like every WebKit call. Call once per view, before it
// loads anything.

#include <string_view>

#include <webkit2/webkit2.h>

namespace zorvik::shell {

void offer_file_chooser(WebKitWebView* view, std::string_view accept);

}  // namespace zorvik::shell
