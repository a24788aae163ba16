#pragma once
// The wait at quit for the work still in flight. It ends as soon as the work
// is done, and otherwise once `work` has passed; a change of a kept record
// under way (a keychain write takes several bounded calls in a row) holds it
// longer, up to `change` from the start, since cutting that change short
// loses what it stores.
//
//   const bool ended = wait_for_work_in_flight({5s, 21s}, all_done, record_changing, pump_main_loop);
//   if (!ended) std::_Exit(status);

#include <chrono>
#include <functional>

namespace zorvik::platform {

struct InFlightBounds {
  std::chrono::milliseconds work;    // any work
  std::chrono::milliseconds change;  // while a record change is under way
};

// Runs `pump` (what the main loop has pending) between checks of `done`.
// True when `done` answered true within the bounds.
bool wait_for_work_in_flight(const InFlightBounds& bounds, const std::function<bool()>& done,
                             const std::function<bool()>& changing, const std::function<void()>& pump);

}  // namespace zorvik::platform
