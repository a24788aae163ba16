#include "transport/zh_registry.hpp"

#include <algorithm>
#include <exception>

#include "common/immortal.hpp"
#include "transport/zh_match.hpp"

namespace zorvik::transport {

ZHRegistry::ZHRegistry(platform::ClockSource& clock) noexcept : clock_source_(clock) {}

// An operation called without this registry's lock is a fault of the program,
// not of the page: stop at once rather than race.
void ZHRegistry::require(const Guard& guard) const noexcept {
  if (!guard.owns_lock() || guard.mutex() != &mutex_) std::terminate();
}

ZHRegistry::Now ZHRegistry::now(const Guard& guard) const {
  require(guard);
  Now now;
  now.wall = clock_source_.wall();
  now.mono = clock_source_.mono();
  return now;
}

bool ZHRegistry::active(const Guard& guard) const {
  require(guard);
  return !closed_ && context_.phase() == PageContextPhase::Active;
}

bool ZHRegistry::closed(const Guard& guard) const {
  require(guard);
  return closed_;
}

PageContextPhase ZHRegistry::phase(const Guard& guard) const {
  require(guard);
  return context_.phase();
}

bool ZHRegistry::navigation(const Guard& guard, bool exact) {
  require(guard);
  if (closed_) return false;
  if (!context_.navigation(exact)) {
    close_locked();
    return false;
  }
  return true;
}

void ZHRegistry::page(const Guard& guard, bool started, bool exact) {
  require(guard);
  if (closed_) return;
  if (!context_.page(started, exact)) close_locked();
}

// Live requests are never swept, whatever their `retained`.
void ZHRegistry::sweep(std::uint64_t mono) {
  std::erase_if(entries_, [&](const auto& item) {
    const ZHEntry& entry = *item.second;
    return !entry.in_flight && entry.retained <= mono;
  });
}

CivilClock::Step ZHRegistry::step(std::uint64_t wall, std::uint64_t mono) {
  const auto result = clock_.step(closed_, wall, mono, [this](std::uint64_t m) { sweep(m); });
  if (result.fault()) close_locked();
  return result;
}

std::optional<std::uint64_t> ZHRegistry::clock_step(const Guard& guard, std::uint64_t wall, std::uint64_t mono) {
  require(guard);
  const auto result = step(wall, mono);
  if (!result) return std::nullopt;
  return result.civil;
}

std::shared_ptr<ZHEntry> ZHRegistry::admit(const Guard& guard, const ZHRequest& request, Now now) {
  return admit(guard, request.request_id, request.timeout_ms, request.expires_at, now);
}

std::shared_ptr<ZHEntry> ZHRegistry::admit(const Guard& guard, std::string_view request_id,
                                           std::uint64_t timeout_ms, std::uint64_t expires_at, Now now) {
  require(guard);
  // 1. and 2.
  if (!active(guard)) return nullptr;
  const auto clock = step(now.wall, now.mono);
  if (!clock) return nullptr;
  const std::uint64_t civil = clock.civil;
  // 3. and 4., in this order.
  const std::size_t running = in_flight(guard);
  if (!ZHId(request_id)) return nullptr;
  if (timeout_ms == 0 || timeout_ms > kMaxTimeoutMs) return nullptr;
  if (!(civil < expires_at)) return nullptr;
  if (expires_at - civil > timeout_ms) return nullptr;
  if (entries_.find(request_id) != entries_.end()) return nullptr;
  if (entries_.size() >= kMaxEntries) return nullptr;
  if (running >= kMaxInFlight) return nullptr;
  // 5. The expiry carried over to the monotonic clock: a later change of the
  // wall clock cannot lengthen the request. No overflow: mono < 2^64 - 120000
  // and expires_at - civil <= timeout_ms <= 120000.
  auto entry = std::make_shared<ZHEntry>(std::string(request_id));
  entry->expires = expires_at;
  entry->deadline = now.mono + (expires_at - civil);
  entry->in_flight = true;
  entries_.emplace(entry->identifier, entry);
  return entry;
}

bool ZHRegistry::valid(const Guard& guard, const ZHEntry& entry, Now now) {
  require(guard);
  if (!active(guard)) return false;
  const auto clock = step(now.wall, now.mono);
  if (!clock) return false;
  const auto it = entries_.find(entry.identifier);
  if (it == entries_.end() || it->second.get() != &entry) return false;
  return entry.in_flight && !entry.cancelled && now.mono < entry.deadline && clock.civil < entry.expires;
}

bool ZHRegistry::cancel(const Guard& guard, std::string_view request_id, Now now) {
  require(guard);
  // 1. In this order: active, the id's form, the clock step.
  if (!active(guard) || !ZHId(request_id)) return false;
  if (!step(now.wall, now.mono)) return false;
  // 2. An id never seen becomes a tombstone, unless the map is full.
  auto it = entries_.find(request_id);
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxEntries) return false;
    auto tombstone = std::make_shared<ZHEntry>(std::string(request_id));
    it = entries_.emplace(tombstone->identifier, std::move(tombstone)).first;
  }
  // 3. Each cancel moves the tombstone's end forward.
  ZHEntry& entry = *it->second;
  entry.cancelled = true;
  entry.retained = now.mono + kRetentionMs;
  if (entry.task) entry.task->cancel();
  entry.wake.release();
  condition_.notify_all();
  return true;
}

void ZHRegistry::finish(const Guard& guard, ZHEntry& entry, std::uint64_t mono) {
  require(guard);
  // Neither the phase nor a sweep nor the civil clock: only the monotonic
  // reading, which must not go back or near the top of the range.
  if (clock_.advance(mono) == CivilClock::Outcome::fault) {
    close_locked();
    return;
  }
  entry.in_flight = false;
  entry.retained = mono + kRetentionMs;
  entry.task.reset();
  std::string().swap(entry.bytes);
}

bool ZHRegistry::release(const Guard& guard, std::string_view request_id, bool consume) {
  require(guard);
  // 1. The monotonic reading first, then the wall clock for the clock step.
  const std::uint64_t mono = clock_source_.mono();
  if (!active(guard)) return false;
  const std::uint64_t wall = clock_source_.wall();
  const auto clock = step(wall, mono);
  if (!clock) return false;
  // 3.
  const auto it = entries_.find(request_id);
  if (it == entries_.end()) return false;
  ZHEntry& entry = *it->second;
  if (entry.in_flight || !entry.done || entry.failed || entry.cancelled || !entry.ready || entry.released) {
    return false;
  }
  if (!(mono < entry.deadline) || !(clock.civil < entry.expires)) return false;
  // 4.
  if (consume) entry.released = true;
  return true;
}

void ZHRegistry::close(const Guard& guard) {
  require(guard);
  close_locked();
}

// Entries stay in the map: nothing sweeps a closed registry, and a driver
// still waiting finds its entry cancelled. The phase stays where it was.
void ZHRegistry::close_locked() {
  closed_ = true;
  for (auto& [_, entry] : entries_) {
    entry->cancelled = true;
    if (entry->task) entry->task->cancel();
    entry->wake.release();
  }
  condition_.notify_all();
}

bool ZHRegistry::wait_wake(Guard& guard, ZHEntry& entry, std::optional<std::chrono::milliseconds> limit) {
  require(guard);
  guard.unlock();
  bool signalled = false;
  try {
    if (limit) {
      signalled = entry.wake.try_acquire_for(*limit);
    } else {
      entry.wake.acquire();
      signalled = true;
    }
  } catch (...) {
    guard.lock();
    throw;
  }
  guard.lock();
  return signalled;
}

std::size_t ZHRegistry::size(const Guard& guard) const {
  require(guard);
  return entries_.size();
}

std::size_t ZHRegistry::in_flight(const Guard& guard) const {
  require(guard);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const auto& item) { return item.second->in_flight; }));
}

std::shared_ptr<ZHEntry> ZHRegistry::find(const Guard& guard, std::string_view request_id) const {
  require(guard);
  const auto it = entries_.find(request_id);
  return it == entries_.end() ? nullptr : it->second;
}

const CivilClock& ZHRegistry::civil_clock(const Guard& guard) const {
  require(guard);
  return clock_;
}

ZHRegistry& ZHShared() {
  static Immortal<ZHRegistry> shared(platform::system_clock());
  return shared.get();
}

}  // namespace zorvik::transport
