#pragma once
// ZARegistry: the one process-wide registry of the sign-in bridge. It runs at
// most one sign-in at a time in the sign-in window, keeps each outcome by its
// request id until the command layer has fetched it and confirmed delivery,
// remembers every id it has seen for 600 s (tombstones) so none is accepted
// twice, and follows its own copy of the page-context machine, closing for
// good on any navigation away from the app root page.
//
// One sign-in, as the command layer drives it through the entry points:
//
//   registry.begin(id, url, expires, main_window);  // main thread: opens the window
//   registry.started(id);                          // the start is confirmed
//   auto text = registry.wait(id);                 // a worker: blocks until it ends
//   registry.release(id);                          // the page has it; now a tombstone
//   registry.cancel(id);                           // at any time
//
// Locking: one recursive lock guards the registry and every field of its
// entries; every operation takes it. Begin holds it through the session's
// creation and start, which lets a completion that arrives on the same
// thread during start go ahead. The wait holds it except during each 50 ms
// slice on the entry's `wake`.
//
// Threads: begin, the session's start and cancel, and the deadline timers run
// on the main thread (the injected main queue); a stop asked off it is
// queued there. The wait never runs there. Completions may come from any
// thread.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <glib-object.h>

#include "platform/clock.hpp"
#include "platform/main_queue.hpp"
#include "signin/za_session.hpp"
#include "transport/civil_clock.hpp"
#include "transport/page_context.hpp"
#include "transport/wake_semaphore.hpp"

namespace zorvik::signin {

// The outcome of a sign-in. Only the first three ever reach the caller.
enum class ZAKind {
  none,         // still running
  callback,     // the window reached the callback and ZACallback accepted it
  cancel,       // the user closed the window
  unavailable,  // the window ended any other way, or the session did not start
  expired,      // the deadline or the expiry passed (never delivered)
  closed,       // cancelled, closed, or a wait that could not deliver (never delivered)
};
std::string_view ZAKindName(ZAKind kind) noexcept;

// One sign-in, or a tombstone. Every field is guarded by the registry lock,
// except `wake`, which has its own and is waited on without it.
struct ZAEntry {
  explicit ZAEntry(std::string id) : identifier(std::move(id)) {}
  ZAEntry(const ZAEntry&) = delete;
  ZAEntry& operator=(const ZAEntry&) = delete;

  std::string identifier;            // the request id
  std::optional<std::string> state;  // the OAuth state of the authorize URL; dropped when it ends
  ZAKind kind = ZAKind::none;        // the outcome
  std::optional<std::string> url;    // the accepted callback URL (kind callback only)
  std::uint64_t deadline = 0;        // monotonic ms: end of the sign-in's time
  std::uint64_t expires = 0;         // wall ms: the caller's expiry
  std::uint64_t retained = 0;        // monotonic ms: kept until then after its end
  bool done = false;                 // ended (completed or retired)
  bool programmatic = false;         // retired by the registry: never yields a result
  bool waiting = false;              // a wait is blocked on it
  bool ready = false;                // a result text was handed out and awaits release
  bool released = false;             // delivery was confirmed
  std::shared_ptr<ZASession> session;  // the running session; null once ended
  std::shared_ptr<ZAAnchor> anchor;    // the presentation anchor; null once ended
  transport::WakeSemaphore wake;       // signalled whenever the entry ends
};

// A result text: NUL-terminated, from the C allocator, as zorvik_auth_wait
// hands it over.
struct ZAFree {
  void operator()(char* text) const noexcept { std::free(text); }
};
using ZAText = std::unique_ptr<char, ZAFree>;

class ZARegistry : public std::enable_shared_from_this<ZARegistry> {
 public:
  // Longest expiry window at begin, retention after an entry ends, and the
  // clock's fault margin (readings at or above 2^64 - this close the registry).
  static constexpr std::uint64_t kWindowMs = 600000;
  static constexpr std::size_t kMaxEntries = 256;
  static constexpr std::chrono::milliseconds kWaitSlice{50};
  static constexpr std::size_t kResultMax = 8192;

  // `clock` (wall and continuous monotonic) and `main` must outlive the registry.
  static std::shared_ptr<ZARegistry> create(ZASessionFactory factory, platform::ClockSource& clock,
                                            platform::MainQueue& main);
  ZARegistry(const ZARegistry&) = delete;
  ZARegistry& operator=(const ZARegistry&) = delete;

  // Not closed, and the phase is Active.
  bool active();
  bool closed();
  transport::PageContextPhase phase();

  // The page-context machine: the vote on a navigation (`exact`: to the app
  // root page), and a page load that started or finished. Anything but the
  // machine's road closes the registry.
  bool navigation(bool exact);
  void page(bool started, bool exact);

  // Opens the sign-in window for `url` over `window` (main thread only). True
  // when the window started; a refusal before admission leaves nothing, one
  // after it a tombstone.
  bool begin(std::string_view request_id, std::string_view url, std::uint64_t expires, GObject* window);
  // An entry for the id exists, is not released, and is valid.
  bool started(std::string_view request_id);
  // Blocks until the sign-in ends (never on the main thread) and answers the
  // result text, or nothing (and the sign-in is retired).
  ZAText wait(std::string_view request_id);
  // Confirms delivery of a result handed out by wait.
  bool release(std::string_view request_id);
  // Ends the sign-in (or makes a tombstone for an id never seen, while fewer
  // than 256 entries exist).
  bool cancel(std::string_view request_id);
  // Final: every sign-in ends, every window is cancelled on the main thread.
  void close();

  // Inspection, for tests.
  struct EntryView {
    ZAKind kind;
    bool done, programmatic, waiting, ready, released;
    bool has_session, has_anchor, has_state, has_url;
    std::uint64_t deadline, expires, retained;
  };
  std::optional<EntryView> inspect(std::string_view request_id);
  std::size_t size();

 private:
  ZARegistry(ZASessionFactory factory, platform::ClockSource& clock, platform::MainQueue& main);

  bool active_locked() const noexcept;
  // clock:mono: — the civil clock step on fresh readings (monotonic first);
  // `mono` is set even when the step fails. A fault closes the registry.
  bool clock(std::uint64_t& civil, std::uint64_t& mono);
  bool valid(const ZAEntry& entry);
  void sweep(std::uint64_t mono);
  void stop(const std::shared_ptr<ZAEntry>& entry);
  void retire(const std::shared_ptr<ZAEntry>& entry, ZAKind kind);
  void complete(const std::shared_ptr<ZAEntry>& entry, std::optional<std::string> url, ZASessionError error);
  void deadline_passed(const std::shared_ptr<ZAEntry>& entry);
  void close_locked();
  std::shared_ptr<ZAEntry> find(std::string_view request_id) const;
  std::uint64_t retention_from_now() const noexcept;

  mutable std::recursive_mutex lock_;
  std::map<std::string, std::shared_ptr<ZAEntry>, std::less<>> entries_;
  const ZASessionFactory factory_;
  platform::ClockSource& clock_source_;
  platform::MainQueue& main_;
  bool closed_ = false;
  transport::PageContextMachine context_;
  transport::CivilClock civil_{kWindowMs};
};

}  // namespace zorvik::signin
