#pragma once
// Makes the threads a serial queue runs its jobs on. The product's maker
// starts system threads; a test hands a queue one that fails, as the system
// does when the process may have no more threads.
//
//   std::thread thread = platform::system_threads().make([state] { state->run(); });
//   if (!thread.joinable()) ...  // no thread: `body` was never run

#include <functional>
#include <thread>

namespace zorvik::platform {

class ThreadMaker {
 public:
  virtual ~ThreadMaker() = default;
  // A thread running `body`, or an empty one (not joinable) when none could
  // be made.
  virtual std::thread make(std::function<void()> body) noexcept = 0;
};

ThreadMaker& system_threads();

}  // namespace zorvik::platform
