#pragma once
// CitationBrowserState: the citation opener's registry as the one state the
// shell manages. Start-up makes it empty; the citation commands reach it
// through the shell; the teardown closes it for good.
//
// Its lock is a mutex that stays poisoned once an exception has left a
// section that held it: the registry may then be half-changed, so every
// later lock() answers nothing and the commands refuse from then on.
//
//   auto locked = state.lock();
//   if (!locked) return refuse;                    // poisoned
//   const auto mono = state.mono();                // ms since the state was made
//   locked->registry().admit_civil(id, expires_at, wall, *mono);

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "outside_pages/citation_registry.hpp"

namespace zorvik {

class CitationBrowserState {
 public:
  // Holds the lock; poisons it when dropped during unwinding.
  class Locked {
   public:
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked(Locked&& other) noexcept
        : state_(other.state_), guard_(std::move(other.guard_)), exceptions_(other.exceptions_) {}
    ~Locked() {
      if (guard_.owns_lock() && std::uncaught_exceptions() > exceptions_) state_->poisoned_ = true;
    }
    outside_pages::CitationRegistry& registry() noexcept { return state_->registry_; }

   private:
    friend class CitationBrowserState;
    explicit Locked(CitationBrowserState& state)
        : state_(&state), guard_(state.mutex_), exceptions_(std::uncaught_exceptions()) {}
    CitationBrowserState* state_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_;
  };

  CitationBrowserState() : start_(std::chrono::steady_clock::now()) {}
  CitationBrowserState(const CitationBrowserState&) = delete;
  CitationBrowserState& operator=(const CitationBrowserState&) = delete;

  // Nothing when the lock is poisoned.
  std::optional<Locked> lock() {
    Locked locked(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Locked>(std::move(locked));
  }

  // The registry's monotonic clock: whole ms since the state was made.
  std::optional<std::uint64_t> mono() const noexcept {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    if (elapsed.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

  // Final and safe to repeat; a poisoned registry is left as it is.
  void close() noexcept {
    auto locked = lock();
    if (locked) locked->registry().close();
  }

 private:
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  outside_pages::CitationRegistry registry_;
};

}  // namespace zorvik
