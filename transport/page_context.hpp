#pragma once
// PageContextPhase: the page-context machine that the native
// HTTP registry and the sign-in registry each keep a copy of, driven by the
// shell's navigation and page-load hooks.
//
// The only roads to Active are Fresh -> Navigated -> Loading -> Active and
// Fresh -> Loading -> Active. Every other event closes the owner; "closed" is
// not a fifth phase but the owner's own final flag, which also overrides the
// phase. So the machine only says whether an event is on the road; the owner
// keeps the flag and runs its own close:
//
//   bool navigation(bool exact) {
//     if (closed_) return false;                        // stays closed, vote refuse
//     if (!context_.navigation(exact)) { close(); return false; }
//     return true;                                       // vote allow
//   }
//   void page(bool started, bool exact) {
//     if (!closed_ && !context_.page(started, exact)) close();
//   }
//
// Not thread-safe: the owner calls it under its own lock.

#include <cstdint>

namespace zorvik::transport {

enum class PageContextPhase : std::uint8_t {
  Fresh = 0,      // nothing seen yet
  Navigated = 1,  // the one allowed navigation, to the app root page
  Loading = 2,    // a load of the app root page started
  Active = 3,     // that load finished
};

class PageContextMachine {
 public:
  PageContextPhase phase() const noexcept { return phase_; }

  // A navigation; `exact`: its target is exactly the app root page. True (and
  // the phase is now Navigated) only for the first navigation, to the root
  // page, from Fresh. False means the owner must close; the phase stays.
  [[nodiscard]] bool navigation(bool exact) noexcept {
    if (!exact || phase_ != PageContextPhase::Fresh) return false;
    phase_ = PageContextPhase::Navigated;
    return true;
  }

  // A page load started (`started`) or finished; `exact`: the page is the app
  // root page. True when the event moved the phase along its road; false
  // means the owner must close; the phase stays.
  [[nodiscard]] bool page(bool started, bool exact) noexcept {
    if (!exact) return false;
    if (started) {
      if (phase_ != PageContextPhase::Fresh && phase_ != PageContextPhase::Navigated) return false;
      phase_ = PageContextPhase::Loading;
      return true;
    }
    if (phase_ != PageContextPhase::Loading) return false;
    phase_ = PageContextPhase::Active;
    return true;
  }

 private:
  PageContextPhase phase_ = PageContextPhase::Fresh;
};

}  // namespace zorvik::transport
