#pragma once
// A thread maker that refuses the first threads asked of it, as the system
// does when the process may have no more, and makes real ones after that.
//
//   FailingThreads threads(1);
//   ThreadSerialQueue queue("test", threads);   // its first post finds no thread

#include <atomic>
#include <functional>
#include <thread>

#include "platform/thread_maker.hpp"

namespace zorvik::testing {

class FailingThreads final : public platform::ThreadMaker {
 public:
  explicit FailingThreads(int failures) : failures_(failures) {}
  std::thread make(std::function<void()> body) noexcept override {
    ++asked;
    if (failures_.fetch_sub(1) > 0) return {};
    return platform::system_threads().make(std::move(body));
  }
  // Refuses every thread asked for from now on.
  void refuse_all() { failures_ = 1 << 30; }
  std::atomic<int> asked{0};

 private:
  std::atomic<int> failures_;
};

}  // namespace zorvik::testing
