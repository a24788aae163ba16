/*
 * Tries gtk_init_check once and, only when it fails while DISPLAY or WAYLAND_DISPLAY names a
 * display, tries again every step until the bound passes.
 */
#include "platform/shell/display.hpp"

#include <gtk/gtk.h>

namespace zorvik::shell {
namespace {

std::string named_display() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* name = g_getenv(variable);
    if (name != nullptr && name[0] != '\0') return name;
  }
  return {};
}

}  // namespace

DisplayOpening open_display() {
  DisplayOpening opening{gtk_init_check(nullptr, nullptr) != FALSE, named_display()};
  if (opening.opened || opening.named.empty()) return opening;
  // g_get_monotonic_time counts microseconds: the 2000 ms bound is 2,000,000 µs, about 20 tries at
  // 100 ms.
  const gint64 deadline = g_get_monotonic_time() + gint64{kDisplayRetryBound.count()} * 1000;
  while (!opening.opened && g_get_monotonic_time() < deadline) {
    g_usleep(gulong(kDisplayRetryStep.count()) * 1000);
    opening.opened = gtk_init_check(nullptr, nullptr) != FALSE;
  }
  return opening;
}

}  // namespace zorvik::shell
