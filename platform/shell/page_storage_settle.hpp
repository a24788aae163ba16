#pragma once
// Lets the pages of windows about to close hand their last storage writes over
// before the windows go.
//
// A page's local-storage write travels from its web process to WebKit's
// network process, which alone puts it on disk. A window destroyed just after
// the write can end the web process, or the whole application, before the
// network process has it: the write is then lost, with nothing to tell (seen
// as a value stored just before quitting and missing at the next start). A
// page may also hold a write it has not sent yet (queued behind another, or
// being sealed), and the keys typed just before the end may still wait in
// this process behind a busy page (platform/shell/page_keys.hpp). So a window
// goes only once its page has taken those keys and handed over the writes it
// started or queued (when it says it will), and then had an answer
// from the network process's storage queue: an IndexedDB request, which that
// queue takes in order after every storage request the page sent before it.
// A page that cannot answer (a hung or ended web process, or one that never
// finishes its writes) holds its window no longer than the bound, which
// covers both steps: the page's hand-over gets a share of it, and the round
// trip always runs in the rest, whatever the page did (a write the page had
// already handed over is then still waited for).

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/shell/shell.hpp"

namespace zorvik::shell {

class StorageSettle;

// The settling of some pages under way. `then` runs once, on the main loop,
// when every page has answered or the bound has passed, unless this handle
// was dropped or abandoned before: the windows it would close may be gone.
class PendingSettle {
 public:
  PendingSettle() = default;
  explicit PendingSettle(std::shared_ptr<StorageSettle> settle) noexcept : settle_(std::move(settle)) {}
  PendingSettle(PendingSettle&&) noexcept = default;
  PendingSettle& operator=(PendingSettle&& other) noexcept;
  PendingSettle(const PendingSettle&) = delete;
  PendingSettle& operator=(const PendingSettle&) = delete;
  ~PendingSettle() { abandon(); }

  explicit operator bool() const noexcept { return settle_ != nullptr; }
  void abandon() noexcept;

 private:
  std::shared_ptr<StorageSettle> settle_;
};

// How long a page may take to answer before its window goes anyway.
inline constexpr std::chrono::milliseconds kStorageSettleBound{1000};

// The page's share of a bound for taking its keys and handing its writes
// over: three fifths, the rest being the round trip's, which a storage
// process under load may take a few hundred milliseconds to answer.
constexpr std::chrono::milliseconds hand_over_share(std::chrono::milliseconds bound) { return bound * 3 / 5; }

// Asks each page to hand its writes over, through the request named by
// `events`, and for its storage round trip. With no page, `then` runs at once.
PendingSettle settle_page_storage(const std::vector<WebKitWebView*>& views, const EndRequestEvents& events,
                                  std::chrono::milliseconds bound, std::function<void()> then);

}  // namespace zorvik::shell
