#pragma once
// A piece of outside work (an HTTP exchange, a child process, a panel) that a
// registry can ask to stop. Cancel only asks: the work still reports its own
// completion, and the registry keeps the entry in flight until it does.

namespace zorvik::platform {

class CancelableTask {
 public:
  virtual ~CancelableTask() = default;
  // Safe from any thread, any number of times, also after completion.
  virtual void cancel() noexcept = 0;
};

}  // namespace zorvik::platform
