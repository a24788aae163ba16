#include "platform/thread_maker.hpp"

namespace zorvik::platform {
namespace {

class SystemThreads final : public ThreadMaker {
 public:
  std::thread make(std::function<void()> body) noexcept override {
    try {
      return std::thread(std::move(body));
    } catch (...) {
      // std::system_error when the system refuses a thread, or no memory.
      return {};
    }
  }
};

}  // namespace

ThreadMaker& system_threads() {
  static SystemThreads threads;
  return threads;
}

}  // namespace zorvik::platform
