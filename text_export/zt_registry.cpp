/*
 * Runs one save at a time through four threads of control: save() admits a request into entries_
 * under mutex_, posts present() to the main queue and sleeps on condition_; the panel's answer
 * reaches chosen(), which hands the bytes to a writer job; complete() records the outcome, clears
 * active_ and wakes the sleeper. Entries stay in the map after finishing, so a reused id is
 * refused until moment() sweeps them. cancel(), close() and release() change the same shared
 * fields under the same lock at any time, and each path that closes a panel does so only after
 * unlocking.
 */
#include "text_export/zt_registry.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

#include <nlohmann/json.hpp>

#include "text_export/zt_rules.hpp"

namespace zorvik::text_export {
namespace {

constexpr std::size_t kIdBytes = 36;

// The id as text when the pointer is non-null, the text exactly 36 bytes and
// a request id; strnlen never reads past the 37th byte.
std::optional<std::string_view> request_id_text(const char* text) noexcept {
  // For example, a 3-byte text gives 3 and a 40-byte text stops counting at 37; both are refused
  // before ZTId looks at them.
  if (text == nullptr || ::strnlen(text, kIdBytes + 1) != kIdBytes) return std::nullopt;
  const std::string_view id(text, kIdBytes);
  if (!ZTId(id)) return std::nullopt;
  return id;
}

}  // namespace

// Any status other than saved, including the default, serializes as cancelled, and bytes_written
// is then left out.
std::string TextSaveResult::json() const {
  nlohmann::json value = nlohmann::json::object();
  if (status == Status::saved) {
    value["status"] = "saved";
    value["bytesWritten"] = bytes_written;
  } else {
    value["status"] = "cancelled";
  }
  return value.dump();
}

ZTRegistry::ZTRegistry(ZTPlatform platform) : platform_(std::move(platform)) {}

// An operation called without this registry's lock is a fault of the program,
// not of the page: stop at once rather than race.
void ZTRegistry::require(const Guard& guard) const noexcept {
  // A guard that owns some other mutex also terminates, not only an unlocked one.
  if (!guard.owns_lock() || guard.mutex() != &mutex_) std::terminate();
}

std::optional<ZTRegistry::Moment> ZTRegistry::moment(const Guard& guard) {
  require(guard);
  const std::uint64_t wall = platform_.clock.wall();
  const std::uint64_t mono = platform_.clock.mono();
  // The sweep only removes entries that are not in flight and whose retained time has passed, so
  // an admitted save is never swept while it runs.
  const auto step = clock_.step(closed_, wall, mono, [this](std::uint64_t m) {
    std::erase_if(entries_, [m](const auto& item) { return !item.second->in_flight && item.second->retained <= m; });
  });
  // Closing here also wakes every waiting save, so its loop sees closed_ and stops.
  if (step.fault()) {
    closed_ = true;
    condition_.notify_all();
  }
  if (!step) return std::nullopt;
  return Moment{step.civil, mono};
}

bool ZTRegistry::valid(const Guard& guard, const ZTEntry& entry) {
  require(guard);
  const auto now = moment(guard);
  // Both the active pointer and the map entry must be this very object, so a stale entry whose id
  // was swept and registered again never passes.
  if (!now || active_.get() != &entry) return false;
  const auto it = entries_.find(entry.identifier);
  if (it == entries_.end() || it->second.get() != &entry) return false;
  return entry.in_flight && !entry.cancelled && now->civil < entry.expires && now->mono < entry.deadline;
}

bool ZTRegistry::check(const ZTEntry& entry) {
  // The page-context probe runs before the lock is taken, so the lock is never held across it.
  if (!platform_.context_active()) return false;
  auto guard = lock();
  return valid(guard, entry);
}

std::optional<std::string> ZTRegistry::save(const std::uint8_t* bytes, std::uint64_t length) {
  // 1. The main thread runs the panel this call waits for.
  if (bytes == nullptr || length == 0 || length > kMaxRequestBytes) return std::nullopt;
  // A save on the main thread would wait for a panel that only that same thread can show.
  if (platform_.main_queue.is_main_thread() || !platform_.context_active()) return std::nullopt;
  // 2. to 4.
  auto request = ZTRead(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  if (!request) return std::nullopt;

  // 5. and 6. Admission; a refusal registers nothing.
  std::shared_ptr<ZTEntry> entry;
  {
    auto guard = lock();
    const auto now = moment(guard);
    // A second save while one is active is refused, as is any id still in the map, tombstones
    // included.
    if (!now || active_ || entries_.size() >= kMaxEntries) return std::nullopt;
    if (entries_.find(request->request_id) != entries_.end()) return std::nullopt;
    // With now at civil 1000, an expiresAt of 1000 is refused (not strictly later), 121001 is
    // refused (120001 ahead), and 3000 is admitted; at mono 50 that gives a deadline of 2050.
    if (!(now->civil < request->expires_at) || request->expires_at - now->civil > kWindowMs) return std::nullopt;
    entry = std::make_shared<ZTEntry>(request->request_id);
    entry->filename = std::move(request->filename);
    entry->bytes = std::move(request->bytes);
    entry->expires = request->expires_at;
    // No overflow: mono < 2^64 - 120000 and the expiry is at most 120000 ahead.
    entry->deadline = now->mono + (request->expires_at - now->civil);
    entry->in_flight = true;
    entries_.emplace(entry->identifier, entry);
    active_ = entry;
  }

  // 7.
  try {
    // If posting throws, finish() ends the entry at once, so the wait below finds it finished and
    // does not sleep.
    platform_.main_queue.post([this, entry] { present(entry); });
  } catch (...) {
    finish(*entry, std::nullopt);
  }

  // 8. to 10. The wait; the lock is free while it sleeps.
  std::optional<TextSaveResult> outcome;
  std::shared_ptr<platform::SavePanel> panel;
  {
    auto guard = lock();
    while (!entry->finished && !entry->cancelled && !closed_) {
      const auto now = moment(guard);
      if (!now || now->mono >= entry->deadline || now->civil >= entry->expires) {
        entry->cancelled = true;
        break;
      }
      // For example, 250 ms left gives a 100 ms wait and 40 ms left gives 40 ms, so the deadline
      // is checked at least every slice.
      const auto left = std::chrono::milliseconds(entry->deadline - now->mono);
      condition_.wait_for(guard, std::min(left, std::chrono::milliseconds(kWaitSlice)));
    }
    // A cancel or close that lands after complete() still voids the outcome, although the entry is
    // finished.
    if (entry->finished && !entry->cancelled && !closed_) outcome = entry->result;
    if (entry->cancelled || closed_) {
      panel = entry->panel;
      if (!entry->writing) entry->bytes.reset();
    }
  }
  if (panel) cancel_panel(std::move(panel));

  // 11.
  if (!outcome || !platform_.context_active()) return std::nullopt;
  std::string text = outcome->json();
  // An over-long result text is withheld entirely rather than cut short.
  if (text.size() > kMaxResultBytes) return std::nullopt;
  return text;
}

void ZTRegistry::present(const std::shared_ptr<ZTEntry>& entry) {
  try {
    // The first check runs without the lock; the locked re-check and the presented flag make sure
    // a second post of the same entry cannot show a second panel.
    if (!check(*entry)) return finish(*entry, std::nullopt);
    {
      auto guard = lock();
      if (!valid(guard, *entry) || entry->presented) {
        guard.unlock();
        return finish(*entry, std::nullopt);
      }
      entry->presented = true;
    }
    auto panel = platform_.panels.make(entry->filename);
    if (!panel) return finish(*entry, std::nullopt);
    {
      auto guard = lock();
      entry->panel = panel;
    }
    // A cancel that came between setting presented and storing the panel found no panel to close;
    // this check catches that cancel and finishes before the panel is shown.
    if (!check(*entry)) return finish(*entry, std::nullopt);
    // The handler holds the entry, not the panel: the entry lets its panel go
    // when it finishes, which ends the pair.
    const bool begun = panel->begin(
        [this, entry](platform::SavePanelAnswer answer) { answered(entry, std::move(answer)); });
    if (!begun) finish(*entry, std::nullopt);
  } catch (...) {
    finish(*entry, std::nullopt);
  }
}

void ZTRegistry::answered(const std::shared_ptr<ZTEntry>& entry, platform::SavePanelAnswer answer) {
  try {
    switch (answer.response) {
      case platform::SaveResponse::cancel:
        return chosen(entry, std::nullopt, true);
      case platform::SaveResponse::ok:
        return chosen(entry, std::move(answer.location), false);
      // An answer that is neither cancel nor ok ends the save with no result, not with a cancelled
      // one.
      case platform::SaveResponse::other:
        return finish(*entry, std::nullopt);
    }
  } catch (...) {
    finish(*entry, std::nullopt);
  }
}

void ZTRegistry::chosen(const std::shared_ptr<ZTEntry>& entry, std::optional<platform::SaveLocation> location,
                        bool user_cancelled) {
  // The panel's answer is taken once.
  {
    auto guard = lock();
    // Later answers are ignored once one was taken, once the entry finished, or while the writer
    // runs.
    if (entry->selection_handled || entry->finished || entry->writing) return;
    entry->selection_handled = true;
  }
  if (!check(*entry)) {
    bool writing = false;
    {
      auto guard = lock();
      writing = entry->writing;
    }
    // A running writer will finish the entry itself through complete() with from_writer set;
    // finishing here would be ignored anyway.
    if (!writing) finish(*entry, std::nullopt);
    return;
  }
  if (user_cancelled) return finish(*entry, TextSaveResult::cancelled());
  if (!location || location->path.empty()) return finish(*entry, std::nullopt);

  std::string bytes;
  {
    auto guard = lock();
    if (entry->writing) return;
    if (!valid(guard, *entry) || !entry->bytes) {
      guard.unlock();
      return finish(*entry, std::nullopt);
    }
    // From this point only a call with from_writer set may finish the entry; the bytes move out so
    // a cancel or close cannot drop them under the writer.
    entry->writing = true;
    bytes = std::move(*entry->bytes);
    entry->bytes.reset();
  }
  try {
    auto job = [this, entry, where = std::move(*location), bytes = std::move(bytes)] { write(where, entry, bytes); };
    // When the pool accepts the job, the writer owns the finish and this call returns.
    if (platform_.writers.post(std::move(job))) return;
  } catch (...) {
  }
  // No writer could be started: only the writer's own completion may finish
  // a writing entry, and this stands for it.
  complete(*entry, std::nullopt, true);
}

void ZTRegistry::write(const platform::SaveLocation& location, const std::shared_ptr<ZTEntry>& entry,
                       const std::string& bytes) {
  std::optional<TextSaveResult> result;
  try {
    // Validity is checked before and after the write, so a file written after a cancel, close or
    // expiry still yields no result.
    if (check(*entry) && platform_.write(location, bytes) && check(*entry)) {
      result = TextSaveResult::saved(bytes.size());
    }
  } catch (...) {
    result.reset();
  }
  complete(*entry, std::move(result), true);
}

void ZTRegistry::complete(ZTEntry& entry, std::optional<TextSaveResult> result, bool from_writer) {
  // The panel is let go only once the lock is free: dropping it queues work.
  std::shared_ptr<platform::SavePanel> panel;
  {
    auto guard = lock();
    // Repeated calls return here, which makes every finish path safe to reach more than once.
    if (entry.finished || (entry.writing && !from_writer)) return;
    const bool still_valid = valid(guard, entry);
    const auto now = moment(guard);
    // When the clock step fails, retained becomes CivilClock::kMax so this entry's retention is
    // not tied to a missing reading.
    entry.retained = now ? now->mono + kRetentionMs : transport::CivilClock::kMax;
    if (!still_valid) result.reset();
    entry.result = std::move(result);
    entry.finished = true;
    entry.in_flight = false;
    entry.bytes.reset();
    // The panel local is declared before the guard, so the guard unlocks first and the panel is
    // dropped after, outside the lock.
    panel = std::move(entry.panel);
    if (active_.get() == &entry) active_.reset();
    condition_.notify_all();
  }
}

bool ZTRegistry::cancel(const char* request_id) {
  if (request_id == nullptr || !platform_.context_active()) return false;
  const auto id = request_id_text(request_id);
  if (!id) return false;
  std::shared_ptr<platform::SavePanel> panel;
  {
    auto guard = lock();
    const auto now = moment(guard);
    if (!now) return false;
    auto it = entries_.find(*id);
    // An unseen id becomes a cancelled tombstone so a later save with that id is refused at
    // admission; with 256 entries held it is refused instead.
    if (it == entries_.end()) {
      if (entries_.size() >= kMaxEntries) return false;
      auto tombstone = std::make_shared<ZTEntry>(std::string(*id));
      it = entries_.emplace(tombstone->identifier, std::move(tombstone)).first;
    }
    ZTEntry& entry = *it->second;
    // This returns true even for an entry that already finished, and it voids a result not yet
    // read by the waiting save.
    entry.cancelled = true;
    entry.retained = now->mono + kRetentionMs;
    panel = entry.panel;
    if (!entry.writing) entry.bytes.reset();
    condition_.notify_all();
  }
  if (panel) cancel_panel(std::move(panel));
  return true;
}

bool ZTRegistry::release(const char* request_id) {
  if (request_id == nullptr || !platform_.context_active()) return false;
  const auto id = request_id_text(request_id);
  if (!id) return false;
  auto guard = lock();
  const auto it = entries_.find(*id);
  const std::shared_ptr<ZTEntry> entry = it == entries_.end() ? nullptr : it->second;
  const auto now = moment(guard);
  if (!now || !entry) return false;
  // Only a delivered, uncancelled result still inside its expiry and deadline can be released;
  // resetting it makes a second release return false.
  if (!entry->finished || entry->in_flight || !entry->result || entry->cancelled || entry->released) return false;
  if (!(now->mono < entry->deadline) || !(now->civil < entry->expires)) return false;
  entry->released = true;
  entry->result.reset();
  return true;
}

void ZTRegistry::close() {
  std::shared_ptr<platform::SavePanel> panel;
  {
    auto guard = lock();
    closed_ = true;
    // Only the active save is cancelled; finished entries and tombstones stay until swept.
    if (active_) {
      active_->cancelled = true;
      panel = active_->panel;
      if (!active_->writing) active_->bytes.reset();
    }
    condition_.notify_all();
  }
  if (panel) cancel_panel(std::move(panel));
}

void ZTRegistry::cancel_panel(std::shared_ptr<platform::SavePanel> panel) {
  try {
    // The panel is closed by posting to the main queue rather than called from the current thread.
    platform_.main_queue.post([panel = std::move(panel)] { panel->cancel(); });
  } catch (...) {
    // The panel then stays until the user answers it; its answer finds the
    // entry cancelled.
  }
}

bool ZTRegistry::closed(const Guard& guard) const {
  require(guard);
  return closed_;
}

std::size_t ZTRegistry::size(const Guard& guard) const {
  require(guard);
  return entries_.size();
}

std::shared_ptr<ZTEntry> ZTRegistry::find(const Guard& guard, std::string_view request_id) const {
  require(guard);
  // The map's std::less<> comparator lets this string_view lookup run without building a
  // std::string.
  const auto it = entries_.find(request_id);
  return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<ZTEntry> ZTRegistry::active(const Guard& guard) const {
  require(guard);
  return active_;
}

}  // namespace zorvik::text_export
