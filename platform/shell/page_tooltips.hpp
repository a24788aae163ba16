#pragma once
// A web view's tooltips (a page element's `title`, which WebKitGTK shows as
// GTK tooltips of the view) show only while the pointer is over the view's
// own window.
//
// GTK shows a tooltip some time after the pointer stopped, wherever the
// pointer then is relative to the window it was last seen over: a chooser or
// question that came up meanwhile over that spot, or the pointer gone out of
// the window, does not stop it. WebKit also asks for its tooltip again
// whenever the page answers a move, which can be after such a window came.
// The page's tooltip then stood over the file chooser just opened, and stayed
// after it closed, the pointer being elsewhere. Here every such asking is
// refused unless the topmost window under the pointer is the view's own.
//
// Main thread only; call once per widget. Nothing here holds a pointer of ours.

#include <gtk/gtk.h>

namespace zorvik::shell {

void keep_tooltips_under_pointer(GtkWidget* widget) noexcept;

}  // namespace zorvik::shell
