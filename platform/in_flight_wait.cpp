/*
 * Polls every 2 ms and pumps the main loop before each check of done, until the work is done or
 * its bounds pass.
 */
#include "platform/in_flight_wait.hpp"

#include <algorithm>
#include <thread>

namespace zorvik::platform {

bool wait_for_work_in_flight(const InFlightBounds& bounds, const std::function<bool()>& done,
                             const std::function<bool()>& changing, const std::function<void()>& pump) {
  const auto start = std::chrono::steady_clock::now();
  const auto work_end = start + bounds.work;
  // The change bound never ends before the work bound: with {5s, 3s} both end at 5 s.
  const auto change_end = start + std::max(bounds.work, bounds.change);
  for (;;) {
    pump();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= change_end || (now >= work_end && !changing())) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace zorvik::platform
