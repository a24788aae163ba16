#pragma once
// What every web view of the program is denied, whoever makes it (the shell's
// windows, a sign-in sheet): call `restrict_web_view` right after creating the
// view, before it loads anything.
//
//   WebKitWebView* view = ...;
//   zorvik::shell::restrict_web_view(view);
//   webkit_web_view_load_uri(view, url);
//
// - Context menu: WebKit's own offers "Reload" (which would switch every
//   native feature off for good), "Back"/"Forward", and items that download
//   links, pictures and media from any address with no command, no policy and
//   no gate. Over an editable field only cut, copy, paste and select all
//   remain; anywhere else no menu opens.
// - Downloads: every download the view's web context starts is cancelled
//   before it chooses a file, and a response the view cannot display (or one
//   sent as an attachment) is ignored instead of being saved.
// - Permissions: every request (camera, microphone, location, notifications,
//   pointer lock, and any other kind) is denied explicitly, and a page that
//   asks the state of a permission hears "denied".
// - Tooltips: a page's tooltip never shows while the pointer is over another
//   window (a file chooser, a question) or out of the view's window
//   (platform/shell/page_tooltips.hpp).
//
// Main thread only, like every WebKit call. The restrictions live as long as
// the view and its context; nothing here holds a pointer of ours.

#include <webkit2/webkit2.h>

namespace zorvik::shell {

void restrict_web_view(WebKitWebView* view) noexcept;

// The context-menu rule: the stock actions kept over an editable field.
bool context_menu_action_kept(WebKitContextMenuAction action) noexcept;

}  // namespace zorvik::shell
