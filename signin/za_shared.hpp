#pragma once
// The process-wide sign-in registry, over the program's sign-in window.

#include "signin/za_registry.hpp"

namespace zorvik::signin {

// The one registry of the process: made on first use (once, thread-safely)
// with the sign-in window as its session factory, the wall and continuous
// monotonic clocks and the GLib main queue; never replaced or destroyed.
ZARegistry& ZAShared();

}  // namespace zorvik::signin
