/*
 * Tracks browser sign-ins keyed by request id under one recursive lock. begin() admits one on the
 * main thread and opens its window; the session's completion or the deadline timer settles it;
 * wait() blocks a worker until then and hands back a JSON result; release() marks that result
 * taken. retire() can end an entry at any point, and a retired id stays reserved for a retention
 * window. Entries are swept once done, windowless and unwatched. The lock is recursive because
 * window cancellation and clock checks call back into methods that lock again, and a failed page
 * check, clock fault or close() shuts the registry for good.
 */
#include "signin/za_registry.hpp"

#include <cstring>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "signin/za_rules.hpp"

namespace zorvik::signin {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Caps instead of wrapping: with a = kMax - 5 and b = 10, kMax - b is below a, so the answer is
// kMax rather than the wrapped 4.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }

}  // namespace

// Gives the text used as the result's "type"; none maps to the empty string, and the trailing
// return covers values outside the enumerators.
std::string_view ZAKindName(ZAKind kind) noexcept {
  switch (kind) {
    case ZAKind::none: return "";
    case ZAKind::callback: return "callback";
    case ZAKind::cancel: return "cancel";
    case ZAKind::unavailable: return "unavailable";
    case ZAKind::expired: return "expired";
    case ZAKind::closed: return "closed";
  }
  return "";
}

std::shared_ptr<ZARegistry> ZARegistry::create(ZASessionFactory factory, platform::ClockSource& clock,
                                               platform::MainQueue& main) {
  // Built inside a shared_ptr because begin, stop and the timer take weak_from_this(), which would
  // otherwise be empty and make their callbacks do nothing.
  return std::shared_ptr<ZARegistry>(new ZARegistry(std::move(factory), clock, main));
}

ZARegistry::ZARegistry(ZASessionFactory factory, platform::ClockSource& clock, platform::MainQueue& main)
    : factory_(std::move(factory)), clock_source_(clock), main_(main) {}

// Caller holds lock_. Active means not closed and the page context in its Active phase.
bool ZARegistry::active_locked() const noexcept {
  return !closed_ && context_.phase() == transport::PageContextPhase::Active;
}

bool ZARegistry::active() {
  Lock guard(lock_);
  return active_locked();
}

bool ZARegistry::closed() {
  Lock guard(lock_);
  return closed_;
}

transport::PageContextPhase ZARegistry::phase() {
  Lock guard(lock_);
  return context_.phase();
}

bool ZARegistry::navigation(bool exact) {
  Lock guard(lock_);
  if (closed_) return false;
  // A refused navigation closes the registry, and nothing here clears closed_, so closing is
  // final.
  if (!context_.navigation(exact)) {
    close_locked();
    return false;
  }
  return true;
}

void ZARegistry::page(bool started, bool exact) {
  Lock guard(lock_);
  if (closed_) return;
  if (!context_.page(started, exact)) close_locked();
}

// Retention runs kWindowMs from now, saturating rather than wrapping for a clock near its end.
std::uint64_t ZARegistry::retention_from_now() const noexcept {
  return saturating_add(clock_source_.mono(), kWindowMs);
}

// A running sign-in, or one whose window has not been dropped yet, is never
// swept; nor is one a wait is blocked on.
void ZARegistry::sweep(std::uint64_t mono) {
  std::erase_if(entries_, [&](const auto& item) {
    const ZAEntry& e = *item.second;
    return e.done && !e.session && !e.waiting && e.retained <= mono;
  });
}

// Reads both clocks and hands them to civil_.step with sweep as its callback, so sweeping happens
// only under the caller's lock. A faulty step closes the registry, and any refused step makes the
// caller give up. On success, civil holds the step's civil time and mono the monotonic one.
bool ZARegistry::clock(std::uint64_t& civil, std::uint64_t& mono) {
  mono = clock_source_.mono();
  const std::uint64_t wall = clock_source_.wall();
  const auto step = civil_.step(closed_, wall, mono, [this](std::uint64_t m) { sweep(m); });
  if (step.fault()) close_locked();
  if (!step) return false;
  civil = step.civil;
  return true;
}

// Valid only while the registry is active, the clock steps, the map still holds this very object
// under its id, it has not been retired, and both its monotonic deadline and civil expiry lie
// ahead. Because clock() can close the registry, callers check again after steps that may change
// state.
bool ZARegistry::valid(const ZAEntry& entry) {
  if (!active_locked()) return false;
  std::uint64_t civil = 0;
  std::uint64_t mono = 0;
  if (!clock(civil, mono)) return false;
  const auto it = entries_.find(entry.identifier);
  if (it == entries_.end() || it->second.get() != &entry) return false;
  return !entry.programmatic && mono < entry.deadline && civil < entry.expires;
}

std::shared_ptr<ZAEntry> ZARegistry::find(std::string_view request_id) const {
  const auto it = entries_.find(request_id);
  return it == entries_.end() ? nullptr : it->second;
}

// The window is cancelled on the main thread, under the lock, and only if the
// entry still holds that same session; a cancel that throws is ignored.
void ZARegistry::stop(const std::shared_ptr<ZAEntry>& entry) {
  if (!entry->session) return;
  // Captures the session held now, so if the entry has since taken another, the work leaves that
  // one alone.
  auto work = [weak = weak_from_this(), entry, session = entry->session] {
    const auto self = weak.lock();
    if (!self) return;
    Lock guard(self->lock_);
    if (entry->session != session) return;
    try {
      session->cancel();
    } catch (...) {
    }
    entry->session.reset();
    entry->anchor.reset();
  };
  // On the main thread the work runs at once, inside the caller's lock, which is one reason lock_
  // is recursive.
  if (main_.is_main_thread()) {
    work();
  } else {
    // Until it runs, the entry still holds its session, so no new sign-in
    // can begin while the old window may still show.
    main_.post(std::move(work));
  }
}

void ZARegistry::retire(const std::shared_ptr<ZAEntry>& entry, ZAKind kind) {
  // Marked done and programmatic before stopping the window, so a completion triggered by the
  // cancel is ignored by complete(). It then drops state and result, restarts retention and wakes
  // any waiter.
  entry->programmatic = true;
  entry->done = true;
  entry->kind = kind;
  entry->state.reset();
  entry->url.reset();
  entry->ready = false;
  entry->retained = retention_from_now();
  stop(entry);
  entry->wake.release();
}

bool ZARegistry::begin(std::string_view request_id, std::string_view url, std::uint64_t expires, GObject* window) {
  // 1. to 4., before the lock.
  if (!main_.is_main_thread()) return false;
  // The id, window and URL are checked before locking; a URL that ZAAuthorization refuses gives no
  // state and so no sign-in.
  if (!ZAId(request_id)) return false;
  if (window == nullptr) return false;
  auto state = ZAAuthorization(url);
  if (!state) return false;

  Lock guard(lock_);
  // 5. to 10.
  if (!active_locked()) return false;
  std::uint64_t civil = 0;
  std::uint64_t mono = 0;
  if (!clock(civil, mono)) return false;
  // The expiry must lie ahead and within one window: with civil 1000, an expires of 1000 is
  // refused and 1000 + kWindowMs is the latest allowed.
  if (!(civil < expires) || expires - civil > kWindowMs) return false;
  // Refused at capacity, on a reused id (retired ids stay until swept), or while any entry is
  // still running or holds a window.
  if (entries_.size() >= kMaxEntries) return false;
  if (entries_.contains(request_id)) return false;
  for (const auto& [_, e] : entries_) {
    if (!e->done || e->session) return false;  // one sign-in at a time
  }

  // Admission. No overflow: mono < 2^64 - 600000 and expires - civil <= 600000.
  auto entry = std::make_shared<ZAEntry>(std::string(request_id));
  entry->state = std::move(state);
  entry->expires = expires;
  // Turns the civil expiry into a monotonic deadline: with mono 5000, civil 1000 and expires
  // 301000, the deadline is 305000.
  entry->deadline = mono + (expires - civil);
  entry->retained = mono + kWindowMs;
  // Inserted before the session exists so that valid() finds it during start-up.
  entries_.emplace(entry->identifier, entry);

  bool started = false;
  try {
    // The completion holds only weak pointers, so a session that outlives the registry or a swept
    // entry calls nothing.
    ZACompletion completion = [weak_self = weak_from_this(), weak_entry = std::weak_ptr<ZAEntry>(entry)](
                                  std::optional<std::string> callback, ZASessionError error) {
      const auto self = weak_self.lock();
      const auto e = weak_entry.lock();
      if (self && e) self->complete(e, std::move(callback), error);
    };
    auto session = factory_(std::string(url), std::move(completion));
    if (session) {
      entry->session = session;
      auto anchor = std::make_shared<ZAAnchor>(window);
      entry->anchor = anchor;
      session->set_presentation_context_provider(std::move(anchor));
      session->set_prefers_ephemeral_web_browser_session(false);
      // Starts only if the entry is still valid and still holds this session, since a closing
      // clock step can retire it and stop() resets the session.
      if (valid(*entry) && entry->session == session) started = session->start();
    }
  } catch (...) {
    started = false;
  }

  // A session the factory refused, a failed or throwing start, or an entry invalidated meanwhile
  // ends as unavailable, which also cancels any window.
  if (!started || !valid(*entry)) {
    retire(entry, ZAKind::unavailable);
    return false;
  }
  std::uint64_t civil_now = 0;
  std::uint64_t mono_now = 0;
  // Time is read again after start; a deadline already passed ends the entry as expired.
  if (!clock(civil_now, mono_now) || !(mono_now < entry->deadline) || !(civil_now < entry->expires)) {
    retire(entry, ZAKind::expired);
    return false;
  }
  try {
    // Fires after the time left: with deadline 305000 and mono_now 5400 it waits 299600 ms. It
    // holds the entry strongly but the registry weakly.
    main_.post_after(std::chrono::milliseconds(entry->deadline - mono_now),
                     [weak_self = weak_from_this(), entry] {
                       if (const auto self = weak_self.lock()) self->deadline_passed(entry);
                     });
  } catch (...) {
    // Without its timer the sign-in would outlive its time: end it now.
    retire(entry, ZAKind::unavailable);
    return false;
  }
  return true;
}

// An entry that had already ended is retired again: a pending result is
// withdrawn and its retention starts over.
void ZARegistry::deadline_passed(const std::shared_ptr<ZAEntry>& entry) {
  Lock guard(lock_);
  // Ignored once the entry has left the map or another holds its id, or once its result was
  // released.
  if (find(entry->identifier) != entry || entry->released) return;
  retire(entry, ZAKind::expired);
}

void ZARegistry::complete(const std::shared_ptr<ZAEntry>& entry, std::optional<std::string> url,
                          ZASessionError error) {
  Lock guard(lock_);
  // 1. A completion after a retirement, or a second one, is ignored.
  if (find(entry->identifier) != entry || entry->done || entry->programmatic) return;
  // 2.
  entry->session.reset();
  entry->anchor.reset();
  entry->done = true;
  entry->retained = retention_from_now();
  // 3. and 4.
  if (!valid(*entry)) {
    retire(entry, ZAKind::expired);
    return;
  }
  // A callback needs no error, a URL, and ZACallback accepting it against the stored state. No URL
  // with canceled_login is a user cancel, and any other mix is unavailable.
  if (error == ZASessionError::none && url && ZACallback(*url, entry->state)) {
    entry->kind = ZAKind::callback;
    entry->url = std::move(url);
  } else if (!url && error == ZASessionError::canceled_login) {
    entry->kind = ZAKind::cancel;
  } else {
    entry->kind = ZAKind::unavailable;
  }
  entry->state.reset();
  // Wakes a waiter now instead of at its next slice.
  entry->wake.release();
}

bool ZARegistry::cancel(std::string_view request_id) {
  if (!ZAId(request_id)) return false;
  Lock guard(lock_);
  if (!active_locked()) return false;
  std::uint64_t civil = 0;
  std::uint64_t mono = 0;
  if (!clock(civil, mono)) return false;
  auto entry = find(request_id);
  // An unknown id gets a new entry that is retired at once, so a later begin() with that id is
  // refused until it is swept; the capacity check bounds how many such entries exist.
  if (!entry) {
    if (entries_.size() >= kMaxEntries) return false;
    entry = std::make_shared<ZAEntry>(std::string(request_id));
    entries_.emplace(entry->identifier, entry);
  }
  // Finished and released entries are retired all the same.
  retire(entry, ZAKind::closed);
  return true;
}

void ZARegistry::close() {
  Lock guard(lock_);
  close_locked();
}

// A snapshot: cancelling a window may call back into the registry.
void ZARegistry::close_locked() {
  closed_ = true;
  std::vector<std::shared_ptr<ZAEntry>> all;
  all.reserve(entries_.size());
  for (const auto& [_, e] : entries_) all.push_back(e);
  for (const auto& e : all) retire(e, ZAKind::closed);
}

bool ZARegistry::started(std::string_view request_id) {
  if (!ZAId(request_id)) return false;
  Lock guard(lock_);
  const auto entry = find(request_id);
  return entry && !entry->released && valid(*entry);
}

ZAText ZARegistry::wait(std::string_view request_id) {
  // 1. Never block the main thread.
  if (main_.is_main_thread() || !ZAId(request_id)) return nullptr;
  std::unique_lock guard(lock_);
  // 2.
  const auto entry = find(request_id);
  // Refused while another wait holds the entry, after a result was handed out or released, or when
  // the entry is no longer valid.
  if (!entry || entry->waiting || entry->ready || entry->released || !valid(*entry)) return nullptr;
  // 3.
  entry->waiting = true;
  while (!entry->done) {
    if (!valid(*entry)) break;
    // The lock is let go during each slice so complete() and retire() can run. Waking every
    // kWaitSlice rechecks the deadline even when no release comes.
    guard.unlock();
    entry->wake.try_acquire_for(kWaitSlice);
    guard.lock();
  }
  // 4. and 5.
  ZAText text;
  try {
    if (entry->done && valid(*entry)) {
      // The result is an object with requestId and type, plus url for a callback; an empty text or
      // one longer than kResultMax yields no result.
      nlohmann::json result = {{"requestId", entry->identifier}, {"type", ZAKindName(entry->kind)}};
      if (entry->kind == ZAKind::callback && entry->url) result["url"] = *entry->url;
      const std::string written = result.dump();
      if (!written.empty() && written.size() <= kResultMax) {
        // Copied with its terminating NUL into malloc'd memory; a failed allocation yields no
        // result.
        text.reset(static_cast<char*>(std::malloc(written.size() + 1)));
        if (text) std::memcpy(text.get(), written.c_str(), written.size() + 1);
        if (text && !valid(*entry)) text.reset();
      }
    }
  } catch (...) {
    text.reset();
  }
  // 6.
  entry->waiting = false;
  entry->ready = text != nullptr;
  // A wait that hands out nothing ends the sign-in as closed; one that hands out text leaves the
  // entry ready for release().
  if (!text) retire(entry, ZAKind::closed);
  return text;
}

bool ZARegistry::release(std::string_view request_id) {
  if (!ZAId(request_id)) return false;
  Lock guard(lock_);
  const auto entry = find(request_id);
  // Only a result that a wait has handed out, and only once.
  if (!entry || !entry->done || !entry->ready || entry->released || !valid(*entry)) return false;
  // Released entries are skipped by deadline_passed() and answer false to started(); once past
  // retention they are swept.
  entry->released = true;
  entry->ready = false;
  entry->url.reset();
  entry->state.reset();
  return true;
}

std::optional<ZARegistry::EntryView> ZARegistry::inspect(std::string_view request_id) {
  Lock guard(lock_);
  const auto e = find(request_id);
  if (!e) return std::nullopt;
  // Copies the entry's flags and times under the lock, reporting only the presence of session,
  // anchor, state and URL.
  return EntryView{e->kind,         e->done,     e->programmatic,      e->waiting,           e->ready,
                   e->released,     bool(e->session), bool(e->anchor), e->state.has_value(), e->url.has_value(),
                   e->deadline,     e->expires,  e->retained};
}

std::size_t ZARegistry::size() {
  Lock guard(lock_);
  return entries_.size();
}

}  // namespace zorvik::signin
