#pragma once
// ZTRegistry: the text-export bridge. It saves one UTF-8 text chosen by the
// page into a file the user names in the save panel, one save at a time.
// A save is re-validated (zt_rules.hpp), admitted by its request id with an
// expiry at most 120 s ahead, shown in the panel on the main thread, written
// atomically on a writer thread, and its outcome (TextSaveResult) counts
// only once the caller releases it. A finished or cancelled id stays as a
// tombstone for 120 s so it is never accepted twice. Every refusal is
// silent: nothing, or false.
//
// The road of one save (zorvik_text_save on a blocking-pool worker):
//   save()     reads, admits, queues present() on the main queue, then waits
//              on the condition in slices of at most 100 ms until the entry
//              is finished, cancelled, out of time, or the registry closed;
//   present()  (main thread) makes the panel and begins it;
//   chosen()   (main thread) takes the panel's answer once: a dismissal
//              finishes with {"status":"cancelled"}, a location starts the
//              writer;
//   write()    (writer) writes the bytes atomically and finishes with
//              {"status":"saved","bytesWritten":n};
//   complete() finishes an entry exactly once, keeping its result only if the
//              entry was still valid at that moment.
// cancel() and close() may come at any time; they void the result and close
// a shown panel. release() confirms a delivered result, once.
//
// Locking. One lock (a mutex with its condition variable) guards the registry
// and every entry's fields; waiters are woken with notify_all. It is never
// held while a panel is made, shown or closed, while the writer writes, or
// while work is queued elsewhere. An entry's identifier and file name never
// change once it is registered, so they are read without the lock.
//
// Clocks. Deadlines run on the continuous monotonic clock; expiries on a
// forward-only civil clock (transport/civil_clock.hpp, margin 120 s). A clock
// fault closes the registry for good.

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

#include "platform/clock.hpp"
#include "platform/main_queue.hpp"
#include "platform/save_panel.hpp"
#include "platform/worker_pool.hpp"
#include "transport/civil_clock.hpp"

namespace zorvik::text_export {

// The outcome of one save.
struct TextSaveResult {
  enum class Status { cancelled, saved };
  Status status = Status::cancelled;
  std::uint64_t bytes_written = 0;  // saved only

  static TextSaveResult cancelled() { return {Status::cancelled, 0}; }
  static TextSaveResult saved(std::uint64_t bytes) { return {Status::saved, bytes}; }
  // {"status":"cancelled"} or {"status":"saved","bytesWritten":n}, compact.
  std::string json() const;
  friend bool operator==(const TextSaveResult&, const TextSaveResult&) = default;
};

// One save, or one tombstone. Every field but `identifier` and `filename` is
// guarded by the registry lock.
struct ZTEntry {
  explicit ZTEntry(std::string id) : identifier(std::move(id)) {}
  ZTEntry(const ZTEntry&) = delete;
  ZTEntry& operator=(const ZTEntry&) = delete;

  const std::string identifier;  // the request id
  std::string filename;          // the name proposed in the panel
  // The text; dropped once the entry is finished, and on a cancel or close
  // unless the writer already holds it.
  std::optional<std::string> bytes;
  std::shared_ptr<platform::SavePanel> panel;  // the panel shown for this entry
  std::optional<TextSaveResult> result;        // dropped on release
  std::uint64_t expires = 0;   // civil ms since 1970: the request's expiresAt
  std::uint64_t deadline = 0;  // monotonic ms: the expiry carried over at admission
  std::uint64_t retained = 0;  // monotonic ms after which it may be purged once not in flight
  bool in_flight = false;          // admitted and not yet finished
  bool presented = false;          // the panel was prepared
  bool selection_handled = false;  // the panel's answer was taken
  bool writing = false;            // the writer was started
  bool cancelled = false;
  bool finished = false;
  bool released = false;
};

// What the bridge stands on; the product's are in zorvik_text_entry.cpp,
// tests pass their own.
struct ZTPlatform {
  platform::ClockSource& clock;        // wall clock and continuous monotonic clock
  platform::MainQueue& main_queue;     // where the panel lives
  platform::SavePanelFactory& panels;  // main thread only
  platform::WorkerPool& writers;       // where the file is written
  // Writes the whole file at the chosen location, atomically; true when done.
  std::function<bool(const platform::SaveLocation&, std::string_view bytes)> write;
  // The page-context probe: true while the app root page is the one page.
  std::function<bool()> context_active;
};

class ZTRegistry {
 public:
  using Guard = std::unique_lock<std::mutex>;

  struct Moment {
    std::uint64_t civil = 0;  // civil ms since 1970
    std::uint64_t mono = 0;   // monotonic ms
  };

  static constexpr std::size_t kMaxEntries = 256;          // tombstones included
  static constexpr std::uint64_t kWindowMs = 120000;       // expiresAt at most this far ahead
  static constexpr std::uint64_t kRetentionMs = 120000;    // tombstones live this long
  static constexpr std::uint64_t kClockMarginMs = 120000;  // readings >= 2^64 - this fault
  static constexpr std::size_t kMaxResultBytes = 1024;
  // The waiting save re-reads the clocks at least this often.
  static constexpr std::chrono::milliseconds kWaitSlice{100};

  explicit ZTRegistry(ZTPlatform platform);
  ZTRegistry(const ZTRegistry&) = delete;
  ZTRegistry& operator=(const ZTRegistry&) = delete;

  // zorvik_text_save: the request's JSON bytes; the TextSaveResult text, or
  // nothing. Blocks until the save ends; refuses the main thread.
  std::optional<std::string> save(const std::uint8_t* bytes, std::uint64_t length);
  // zorvik_text_cancel: true when the id is now cancelled (an id never seen
  // becomes a tombstone while fewer than 256 entries exist).
  bool cancel(const char* request_id);
  // zorvik_text_release: true when a delivered result was acknowledged.
  bool release(const char* request_id);
  // zorvik_text_close: final; cancels the save in progress and closes its panel.
  void close();

  // Inspection, for tests.
  [[nodiscard]] Guard lock() { return Guard(mutex_); }
  bool closed(const Guard& guard) const;
  std::size_t size(const Guard& guard) const;
  std::shared_ptr<ZTEntry> find(const Guard& guard, std::string_view request_id) const;
  std::shared_ptr<ZTEntry> active(const Guard& guard) const;

 private:
  // The clock step: civil and monotonic ms, sweeping due tombstones; nothing
  // once closed or on a clock fault (which closes).
  std::optional<Moment> moment(const Guard& guard);
  // The entry may go on: the clock step succeeds, it is the active entry and
  // registered as itself, in flight, not cancelled, before expiry and deadline.
  bool valid(const Guard& guard, const ZTEntry& entry);
  // The page context is active and the entry valid.
  bool check(const ZTEntry& entry);

  void present(const std::shared_ptr<ZTEntry>& entry);
  void answered(const std::shared_ptr<ZTEntry>& entry, platform::SavePanelAnswer answer);
  void chosen(const std::shared_ptr<ZTEntry>& entry, std::optional<platform::SaveLocation> location,
              bool user_cancelled);
  void write(const platform::SaveLocation& location, const std::shared_ptr<ZTEntry>& entry,
             const std::string& bytes);
  void complete(ZTEntry& entry, std::optional<TextSaveResult> result, bool from_writer);
  void finish(ZTEntry& entry, std::optional<TextSaveResult> result) { complete(entry, std::move(result), false); }
  // Closes a panel later, on the main thread.
  void cancel_panel(std::shared_ptr<platform::SavePanel> panel);
  void require(const Guard& guard) const noexcept;

  ZTPlatform platform_;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::map<std::string, std::shared_ptr<ZTEntry>, std::less<>> entries_;
  std::shared_ptr<ZTEntry> active_;
  bool closed_ = false;
  transport::CivilClock clock_{kClockMarginMs};
};

// The process's one bridge over the product's platform, made on first use.
ZTRegistry& ZTShared();

}  // namespace zorvik::text_export
