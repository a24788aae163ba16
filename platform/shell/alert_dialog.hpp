#pragma once
// A native message over a window, with one button: what the shell shows when
// the person must be told something before the program goes on.
//
//   show_alert(window, {"Titre", "Explication", "OK"}, [] { /* after it went */ });
//
// Modal to its window and destroyed with it. `dismissed` runs once, on the
// main thread, when the message goes by any road: its button, its close
// button or Escape, or its window's end.

#include <functional>

#include <gtk/gtk.h>

#include "platform/shell/shell.hpp"

namespace zorvik::shell {

// The name of the message's window, for tests that look for it.
inline constexpr const char* kAlertWindowName = "zorvik-alert";

// False when it could not be shown; `dismissed` is then never run.
bool show_alert(GtkWindow* parent, const Alert& alert, std::function<void()> dismissed) noexcept;

}  // namespace zorvik::shell
