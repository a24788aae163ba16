#pragma once
// The citation opener's registry: one opening at a time, each keyed by its
// request id, with an expiry at most 15 s ahead and a deadline on the
// monotonic clock; a finished or cancelled id stays as a tombstone for 30 s
// so it is never accepted twice. An opening is admitted (on a worker),
// submitted by starting the system URL opener (on the main thread), and
// released once the opener has exited, before the page is told it worked.
//
// Every operation is called with the state's lock held (citation_browser_state.hpp)
// and takes the clock readings as arguments, so tests drive it with any values:
//
//   registry.admit_civil(id, expires_at, wall, mono);         // worker
//   auto child = registry.submit_civil(id, expires_at, wall, mono, opener);  // main thread
//   ... wait for the child without the lock ...
//   const bool ok = registry.release_civil(id, expires_at, wall, mono);
//   registry.finish(id, mono);                                 // after every admitted opening
//
// Clocks: a forward-only civil clock (transport/civil_clock.hpp) with a margin
// of 30 s. A monotonic reading that goes back or comes within 30 s of 2^64
// closes the registry; a civil sum that overflows closes it and cancels every
// entry. Closed is final.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/url_opener.hpp"
#include "transport/civil_clock.hpp"

namespace zorvik::outside_pages {

struct CitationEntry {
  std::uint64_t deadline = 0;  // monotonic ms: submitted and released before this
  std::uint64_t retained = 0;  // monotonic ms after which it may be purged once not in flight
  bool cancelled = false;
  bool submitted = false;
  bool in_flight = false;
  bool released = false;
};

class CitationRegistry {
 public:
  static constexpr std::size_t kMaxEntries = 256;
  static constexpr std::uint64_t kWindowMs = 15000;
  static constexpr std::uint64_t kRetentionMs = 30000;
  static constexpr std::uint64_t kClockMarginMs = 30000;

  // Starts the system URL opener; the child, or nothing when it cannot start.
  using Opener = std::function<std::unique_ptr<platform::ChildProcess>()>;

  // The clock step every operation but finish and close runs first: the
  // civil time, or nothing.
  std::optional<std::uint64_t> time(std::uint64_t wall, std::uint64_t mono);

  bool admit_civil(std::string_view request_id, std::uint64_t expires_at, std::uint64_t wall, std::uint64_t mono);
  // Marks the opening submitted and runs the opener; the child, or nothing
  // (a refusal, or an opener that could not start).
  std::unique_ptr<platform::ChildProcess> submit_civil(std::string_view request_id, std::uint64_t expires_at,
                                                       std::uint64_t wall, std::uint64_t mono,
                                                       const Opener& opener);
  bool release_civil(std::string_view request_id, std::uint64_t expires_at, std::uint64_t wall, std::uint64_t mono);
  // Ends an admitted opening whatever its outcome: no longer active, not in
  // flight, kept 30 s as a tombstone. A monotonic fault closes instead.
  void finish(std::string_view request_id, std::uint64_t mono);
  // The cancel command's step: the id's entry (or a new tombstone while
  // fewer than 256 entries exist) is cancelled and kept 30 s more.
  bool cancel(std::string_view request_id, std::uint64_t wall, std::uint64_t mono);
  // Final: every entry cancelled.
  void close();

  // Inspection, for tests.
  bool closed() const noexcept { return closed_; }
  std::size_t size() const noexcept { return entries_.size(); }
  std::optional<std::string> active() const { return active_; }
  const CitationEntry* find(std::string_view request_id) const;

 private:
  bool window(std::string_view request_id, std::uint64_t expires_at, std::uint64_t civil) const noexcept;
  CitationEntry* entry(std::string_view request_id);

  std::unordered_map<std::string, CitationEntry> entries_;
  std::optional<std::string> active_;
  bool closed_ = false;
  transport::CivilClock clock_{kClockMarginMs};
};

}  // namespace zorvik::outside_pages
