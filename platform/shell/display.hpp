#pragma once
// Opens the desktop's display for GTK, as gtk_init_check does, with a short
// second chance.
//
// A virtual X display (Xvfb, as xvfb-run starts it) starts over each time its
// last client leaves, and a client that connects meanwhile is let in and then
// cut off before it is answered: its opening fails while the display is
// there, and a new try a moment later succeeds (seen with six clients each
// opening the display, asking it one thing and leaving, over and over: 24 and
// 40 openings of 1800 failed, and none of 90 failed ones tried again 100 ms
// later; with `-noreset` none failed). A desktop's display has its window
// manager as a client and never starts over; a display that has just been
// started and is not listening yet fails in the same way. So a display that
// is named but cannot be opened is tried again for a short while before the
// program gives up; with no display named there is nothing to wait for.
//
//   if (const auto display = open_display(); !display.opened) fail(display.named);

#include <chrono>
#include <string>

namespace zorvik::shell {

struct DisplayOpening {
  bool opened = false;
  // The display asked for ($DISPLAY, else $WAYLAND_DISPLAY); empty when none is.
  std::string named;
};

// How long a named display that does not open is tried again, and how often.
inline constexpr std::chrono::milliseconds kDisplayRetryBound{2000};
inline constexpr std::chrono::milliseconds kDisplayRetryStep{100};

DisplayOpening open_display();

}  // namespace zorvik::shell
