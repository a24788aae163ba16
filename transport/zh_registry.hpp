#pragma once
// ZHRegistry: the one process-wide registry of the native
// service transport. It keeps every service request by its request id from
// admission to release, refuses an id it still remembers (tombstones, 120 s),
// bounds entries (256) and requests in flight (4), measures deadlines on the
// monotonic clock and expiries on a forward-only civil clock, and follows the
// page-context phase of the main web view. Once closed it stays closed.
//
// Locking. One condition lock (a mutex and a condition variable) serialises
// everything. The registry methods never take it: each takes the caller's
// Guard, which must hold this registry's mutex. Read the clocks AFTER taking
// the lock: readings taken before it could reach the registry out of order,
// and a monotonic reading below the last one closes the registry for good.
// Entries are shared_ptr so a driver keeps its entry after a sweep; every
// field of an entry is guarded by the registry lock, except `wake`, which has
// its own and is waited on without the registry lock.
//
// The driver's road, on a blocking-pool thread:
//
//   auto& registry = ZHShared();
//   auto guard = registry.lock();                            // step 4
//   auto entry = registry.admit(guard, request, registry.now(guard));
//   if (!entry) return nullptr;                              // lock released by guard
//   entry->max = limits.response_max; entry->bytes.reserve(...);   // step 5
//   entry->url = ...; entry->method = request.method;
//   ... make the exchange; entry->task = its CancelableTask;       // step 10
//   if (registry.valid(guard, *entry, registry.now(guard))) start it;
//   else { entry->cancelled = true; entry->task->cancel(); }
//   while (!entry->done && !entry->failed &&                        // step 11
//          registry.valid(guard, *entry, registry.now(guard))) {
//     registry.wait_wake(guard, *entry, std::chrono::milliseconds(50));  // unlocks while waiting
//   }
//   ... build the text; recheck valid(); cancel the task (steps 12 to 14) ...
//   if (entry->done || no exchange is running)                      // step 15
//     registry.finish(guard, *entry, registry.now(guard).mono);
//   else hand the entry to a utility job: lock; while (!entry->done)
//        registry.wait_wake(guard, *entry); finish(guard, *entry, fresh mono); unlock.
//   (Every admitted entry is finished on every path, or it would hold one of
//   the four in-flight slots for good.)
//   if (text && !registry.release(guard, request.request_id, /*consume=*/false)) drop it;  // step 16
//
// The exchange's own callbacks (response, data, completion) take the lock too
// (`registry.lock()`), touch the entry, and on completion set `done` (and
// `failed` on error), then `entry->wake.release()` and
// `registry.condition().notify_all()`.
//
// Cancelling an entry's task happens under the registry lock (cancel, close):
// CancelableTask::cancel must not wait for anything that waits for this lock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cancelable_task.hpp"
#include "platform/clock.hpp"
#include "transport/civil_clock.hpp"
#include "transport/page_context.hpp"
#include "transport/wake_semaphore.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::transport {

// One request, or one tombstone. Fields in declared order; all guarded by
// the registry lock except `wake`.
struct ZHEntry {
  explicit ZHEntry(std::string id) : identifier(std::move(id)) {}
  ZHEntry(const ZHEntry&) = delete;
  ZHEntry& operator=(const ZHEntry&) = delete;

  std::string identifier;       // the request id
  std::string method;           // HTTP method (set by the driver)
  std::uint64_t deadline = 0;   // monotonic ms: must finish and be released before this
  std::uint64_t expires = 0;    // civil ms since 1970: the request's expiresAt
  std::uint64_t retained = 0;   // monotonic ms: once not in flight, swept when the clock reaches this
  bool in_flight = false;       // admitted and not yet finished
  bool cancelled = false;       // by the page, the driver or close
  bool done = false;            // the exchange completed (driver)
  bool failed = false;          // a check or the transport failed (driver)
  bool ready = false;           // a result text was handed out and awaits release (driver)
  bool released = false;        // the result was released to the page
  WakeSemaphore wake;           // signalled on completion, cancellation and close
  std::shared_ptr<platform::CancelableTask> task;  // the exchange, or none
  std::string bytes;            // the response body received so far (dropped by finish)
  std::int64_t status = 0;      // HTTP status of the response (driver)
  std::size_t max = 0;          // the body size limit of this request (driver)
  std::string url;              // the full request URL (driver)
};

class ZHRegistry {
 public:
  // Holds the registry lock; every operation takes one.
  using Guard = std::unique_lock<std::mutex>;

  // A pair of clock readings, taken under the lock.
  struct Now {
    std::uint64_t wall = 0;  // ms since 1970, 0 when unknown
    std::uint64_t mono = 0;  // continuous monotonic ms
  };

  static constexpr std::size_t kMaxEntries = 256;           // live and tombstones together
  static constexpr std::size_t kMaxInFlight = 4;
  static constexpr std::uint64_t kMaxTimeoutMs = 120000;
  static constexpr std::uint64_t kRetentionMs = 120000;     // tombstones live this long
  static constexpr std::uint64_t kClockMarginMs = 120000;   // monotonic readings >= 2^64 - this fault

  // `clock` is read by release (and by now()); it must outlive the registry.
  explicit ZHRegistry(platform::ClockSource& clock) noexcept;
  ZHRegistry(const ZHRegistry&) = delete;
  ZHRegistry& operator=(const ZHRegistry&) = delete;

  // Takes the registry lock.
  [[nodiscard]] Guard lock() { return Guard(mutex_); }
  std::mutex& mutex() noexcept { return mutex_; }
  // Broadcast on cancel, close and (by the driver's callbacks) completion.
  std::condition_variable& condition() noexcept { return condition_; }
  platform::ClockSource& clock_source() noexcept { return clock_source_; }

  // Reads the clock source, wall then monotonic; call with the lock held.
  Now now(const Guard& guard) const;

  // Not closed and the phase is Active.
  bool active(const Guard& guard) const;
  bool closed(const Guard& guard) const;
  PageContextPhase phase(const Guard& guard) const;

  // navigation: — the vote: true allows the navigation. `exact`: the target
  // is exactly the app root page. Anything but the first navigation, to the
  // root page, from Fresh closes the registry.
  bool navigation(const Guard& guard, bool exact);
  // pageStarted:exact: — a page load started (`started`) or finished.
  void page(const Guard& guard, bool started, bool exact);

  // clockWall:mono:floor: — the CivilClock step (sweeping tombstones that are
  // due); the civil time, or nothing (a clock fault closes the registry).
  std::optional<std::uint64_t> clock_step(const Guard& guard, std::uint64_t wall, std::uint64_t mono);

  // admit:wall:mono: — a new in-flight entry, or nothing. The request has
  // passed ZHValidate; admission checks its id, timeout and expiry again.
  std::shared_ptr<ZHEntry> admit(const Guard& guard, const ZHRequest& request, Now now);
  std::shared_ptr<ZHEntry> admit(const Guard& guard, std::string_view request_id, std::uint64_t timeout_ms,
                                 std::uint64_t expires_at, Now now);

  // valid:wall:mono: — true while the entry may go on: active, clock step
  // succeeds, the map holds this very entry, in flight, not cancelled, before
  // its deadline and its expiry.
  bool valid(const Guard& guard, const ZHEntry& entry, Now now);

  // cancel:wall:mono: — true when the id is now cancelled. An id never seen
  // becomes a tombstone while fewer than 256 entries exist.
  bool cancel(const Guard& guard, std::string_view request_id, Now now);

  // finish:mono: — the driver's exchange is over: not in flight any more,
  // retained 120 s, task and body dropped. A monotonic fault closes instead.
  void finish(const Guard& guard, ZHEntry& entry, std::uint64_t mono);

  // release:consume: — true when the entry's result may reach the page;
  // consume marks it released. Reads the clock source itself.
  bool release(const Guard& guard, std::string_view request_id, bool consume);

  // close — final: every entry cancelled, its task cancelled, its wake
  // signalled; the condition broadcast. Idempotent.
  void close(const Guard& guard);

  // Releases the lock, waits on the entry's wake (at most `limit`, or without
  // limit), and takes the lock again. True when a signal was taken.
  bool wait_wake(Guard& guard, ZHEntry& entry,
                 std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // Inspection, for tests and the driver.
  std::size_t size(const Guard& guard) const;
  std::size_t in_flight(const Guard& guard) const;
  std::shared_ptr<ZHEntry> find(const Guard& guard, std::string_view request_id) const;
  const CivilClock& civil_clock(const Guard& guard) const;

 private:
  void require(const Guard& guard) const noexcept;
  CivilClock::Step step(std::uint64_t wall, std::uint64_t mono);
  void sweep(std::uint64_t mono);
  void close_locked();

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::map<std::string, std::shared_ptr<ZHEntry>, std::less<>> entries_;
  bool closed_ = false;
  PageContextMachine context_;
  CivilClock clock_{kClockMarginMs};
  platform::ClockSource& clock_source_;
};

// The single registry of the process, made on first use (once, thread-safely)
// with the system clocks; never replaced or destroyed.
ZHRegistry& ZHShared();

}  // namespace zorvik::transport
