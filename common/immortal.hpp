#pragma once
// Storage for a process-wide object that is made once and never destroyed.
// The bridges' registries outlive every thread that may still touch them at
// exit (a utility job finishing an abandoned request, a late cancel), so their
// destructors must never run. Use as a function-local static, which C++ makes
// exactly once and thread-safely:
//
//   ZHRegistry& ZHShared() {
//     static Immortal<ZHRegistry> shared(platform::system_clock());
//     return shared.get();
//   }

#include <memory>
#include <utility>

namespace zorvik {

template <class T>
class Immortal {
 public:
  template <class... Args>
  explicit Immortal(Args&&... args) {
    std::construct_at(&value_, std::forward<Args>(args)...);
  }
  // Deliberately leaves value_ alive.
  ~Immortal() {}
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;

  T& get() noexcept { return value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace zorvik
