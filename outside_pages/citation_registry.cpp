/*
 * Runs every opening through the entry map under one clock step. time advances the civil clock and
 * sweeps expired entries; admit, submit and release then check the id, the expiry and the flags
 * before changing one entry. active_ names the one opening allowed at a time. finish clears it and
 * starts the entry's retention, while cancel and close only set flags that later submits and
 * releases refuse.
 */
#include "outside_pages/citation_registry.hpp"

#include "common/request_id.hpp"
#include "outside_pages/citation_destination.hpp"

namespace zorvik::outside_pages {

std::optional<std::uint64_t> CitationRegistry::time(std::uint64_t wall, std::uint64_t mono) {
  if (closed_) return std::nullopt;
  // Backwards or too near the top: closed, the entries left as they are.
  if (!clock_.accepts(mono)) {
    // Only closed_ is set here; unlike close(), the entries are not marked cancelled.
    closed_ = true;
    return std::nullopt;
  }
  const auto step = clock_.step(closed_, wall, mono, [this](std::uint64_t m) {
    // The sweep keeps every entry still in flight, whatever its retention.
    std::erase_if(entries_, [m](const auto& item) { return !item.second.in_flight && item.second.retained <= m; });
  });
  if (step.fault()) close();  // the civil sum overflowed
  if (!step) return std::nullopt;
  return step.civil;
}

bool CitationRegistry::window(std::string_view request_id, std::uint64_t expires_at,
                              std::uint64_t civil) const noexcept {
  return request(request_id, expires_at, civil);
}

CitationEntry* CitationRegistry::entry(std::string_view request_id) {
  const auto it = entries_.find(std::string(request_id));
  return it == entries_.end() ? nullptr : &it->second;
}

const CitationEntry* CitationRegistry::find(std::string_view request_id) const {
  const auto it = entries_.find(std::string(request_id));
  return it == entries_.end() ? nullptr : &it->second;
}

bool CitationRegistry::admit_civil(std::string_view request_id, std::uint64_t expires_at, std::uint64_t wall,
                                   std::uint64_t mono) {
  const auto civil = time(wall, mono);
  if (!civil || !window(request_id, expires_at, *civil)) return false;
  // A duplicate id is refused even when its entry is only a tombstone, which is how a finished or
  // cancelled id is never admitted twice.
  if (active_ || entries_.size() >= kMaxEntries || entry(request_id) != nullptr) return false;
  CitationEntry admitted;
  // No overflow: mono < 2^64 - 30000 and the expiry is at most 15000 ahead.
  admitted.deadline = mono + (expires_at - *civil);
  // With civil 1,000,000, expires_at 1,010,000 and mono 5,000, the deadline is 15,000 and the
  // entry is retained until 35,000.
  admitted.retained = mono + kRetentionMs;
  admitted.in_flight = true;
  entries_.emplace(std::string(request_id), admitted);
  active_ = std::string(request_id);
  return true;
}

std::unique_ptr<platform::ChildProcess> CitationRegistry::submit_civil(std::string_view request_id,
                                                                       std::uint64_t expires_at,
                                                                       std::uint64_t wall, std::uint64_t mono,
                                                                       const Opener& opener) {
  const auto civil = time(wall, mono);
  if (!civil || !window(request_id, expires_at, *civil)) return nullptr;
  if (active_ != request_id) return nullptr;
  CitationEntry* submitted = entry(request_id);
  if (submitted == nullptr || submitted->cancelled || submitted->submitted || !(mono < submitted->deadline)) {
    return nullptr;
  }
  // The flag is set before the opener runs, so a second submit is refused even when the opener is
  // empty or cannot start.
  submitted->submitted = true;
  return opener ? opener() : nullptr;
}

bool CitationRegistry::release_civil(std::string_view request_id, std::uint64_t expires_at, std::uint64_t wall,
                                     std::uint64_t mono) {
  const auto civil = time(wall, mono);
  if (!civil || !window(request_id, expires_at, *civil)) return false;
  if (active_ != request_id) return false;
  CitationEntry* released = entry(request_id);
  // Release needs a submission and no cancel since then, so a cancel or close between submit and
  // release makes it fail.
  if (released == nullptr || !released->in_flight || !released->submitted || released->cancelled ||
      released->released || !(mono < released->deadline)) {
    return false;
  }
  released->released = true;
  return true;
}

void CitationRegistry::finish(std::string_view request_id, std::uint64_t mono) {
  // active_ is cleared before the clock check, so even on a fault the next admit is not blocked by
  // this id.
  if (active_ == request_id) active_.reset();
  // Neither the closed flag nor a sweep: only the monotonic reading.
  if (clock_.advance(mono) == transport::CivilClock::Outcome::fault) {
    close();
    return;
  }
  if (CitationEntry* finished = entry(request_id)) {
    finished->in_flight = false;
    // Retention counts from the finish, not from admission.
    finished->retained = mono + kRetentionMs;
  }
}

bool CitationRegistry::cancel(std::string_view request_id, std::uint64_t wall, std::uint64_t mono) {
  if (!time(wall, mono)) return false;
  if (!is_request_id(request_id)) return false;
  CitationEntry* cancelled = entry(request_id);
  if (cancelled == nullptr) {
    if (entries_.size() >= kMaxEntries) return false;
    CitationEntry tombstone;
    // A tombstone for an unknown id keeps that id from being admitted later.
    tombstone.deadline = mono;
    cancelled = &entries_.emplace(std::string(request_id), tombstone).first->second;
  }
  cancelled->cancelled = true;
  cancelled->retained = mono + kRetentionMs;
  return true;
}

void CitationRegistry::close() {
  closed_ = true;
  // Entries stay in the map; only their cancelled flag changes.
  for (auto& [_, entry] : entries_) entry.cancelled = true;
}

}  // namespace zorvik::outside_pages
