#include "platform/shell/page_storage_settle.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/gobject_ptr.hpp"
#include "platform/shell/page_keys.hpp"

namespace zorvik::shell {
namespace {

// Run in a world of the shell's own, so that nothing the page has done to its
// globals stands in the way. First the page takes the keys its view was given
// (platform/shell/page_keys.hpp): those typed while it was busy still wait in
// this process, and would otherwise come after the request. Then the page is
// asked to hand over the writes it has started or queued: a page that takes
// the request cancels it, and tells when it is done by an event of its own; a
// page that does not is not waited for. Both steps together are given
// `handOverMs` at most, the keys half of it: keys that never come (a page
// that stopped answering) leave the hand-over its own half. Then the round
// trip, whatever the page did: any answer
// will do, a refusal included, as it comes back only after the requests sent
// before it. The events' names (`finishWrites`, `writesHanded`) and the keys
// given (`keysGiven`) come with the arguments.
constexpr const char* kSettle = R"js(
const began = performance.now();
if (typeof zorvikKeysSeen === 'function') await zorvikKeysSeen(keysGiven, handOverMs / 2);
const left = Math.max(0, handOverMs - (performance.now() - began));
const handed = new Promise((resolve) => document.addEventListener(writesHanded, resolve, {once: true}));
if (!document.dispatchEvent(new CustomEvent(finishWrites, {cancelable: true}))) {
  await Promise.race([handed, new Promise((resolve) => setTimeout(resolve, left))]);
}
await indexedDB.databases();
return true;
)js";

struct GVariantUnref {
  void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// The script's arguments: the request's names, the page's share of the
// bound and the keys its view was given. Held here, so that they are released
// whether or not the call takes a reference of its own.
GVariantPtr settle_arguments(const EndRequestEvents& events, std::chrono::milliseconds hand_over,
                             std::uint64_t keys) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "finishWrites", "s", events.finish_writes.c_str());
  g_variant_dict_insert(&arguments, "writesHanded", "s", events.writes_handed.c_str());
  g_variant_dict_insert(&arguments, "handOverMs", "d", static_cast<double>(hand_over.count()));
  g_variant_dict_insert(&arguments, "keysGiven", "d", static_cast<double>(keys));
  return GVariantPtr(g_variant_ref_sink(g_variant_dict_end(&arguments)));
}

using SettleRef = std::shared_ptr<StorageSettle>;

}  // namespace

// Shared by the handle, the bound's timer and each page's pending answer, so
// that it lives until the last of them is done with it.
class StorageSettle : public std::enable_shared_from_this<StorageSettle> {
 public:
  StorageSettle(std::size_t pages, std::function<void()> then)
      : cancellable_(platform::GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
        waiting_(pages),
        then_(std::move(then)) {}
  StorageSettle(const StorageSettle&) = delete;
  StorageSettle& operator=(const StorageSettle&) = delete;

  void start(const std::vector<WebKitWebView*>& views, const EndRequestEvents& events,
             std::chrono::milliseconds bound) {
    if (views.empty()) return finish();
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(bound.count()), on_bound,
                                std::make_unique<SettleRef>(shared_from_this()).release(), release_ref);
    for (WebKitWebView* view : views) {
      const auto arguments = settle_arguments(events, hand_over_share(bound), keys_given(view));
      webkit_web_view_call_async_javascript_function(view, kSettle, -1, arguments.get(), kShellWorld, nullptr,
                                                     cancellable_.get(), on_answer,
                                                     std::make_unique<SettleRef>(shared_from_this()).release());
    }
  }

  // Ends the wait without running `then`.
  void abandon() noexcept {
    then_ = nullptr;
    finish();
  }

 private:
  static void release_ref(gpointer data) { std::unique_ptr<SettleRef>(static_cast<SettleRef*>(data)); }

  static gboolean on_bound(gpointer data) {
    StorageSettle& self = **static_cast<SettleRef*>(data);
    self.timer_ = 0;  // this source ends by returning
    self.finish();
    return G_SOURCE_REMOVE;
  }

  static void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<SettleRef> self(static_cast<SettleRef*>(data));
    GError* error = nullptr;
    const auto value = platform::GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
    g_clear_error(&error);
    if ((*self)->waiting_ > 0 && --(*self)->waiting_ == 0) (*self)->finish();
  }

  // Runs `then` at most once. The answers still to come are cancelled, and
  // each only drops its reference when WebKit hands it back.
  void finish() noexcept {
    if (finished_) return;
    finished_ = true;
    if (timer_ != 0) g_source_remove(std::exchange(timer_, 0));
    g_cancellable_cancel(cancellable_.get());
    auto then = std::move(then_);
    then_ = nullptr;
    if (!then) return;
    try {
      then();
    } catch (...) {
      // Nothing unwinds into GLib.
    }
  }

  platform::GObjectPtr<GCancellable> cancellable_;
  std::size_t waiting_;
  std::function<void()> then_;
  guint timer_ = 0;
  bool finished_ = false;
};

PendingSettle& PendingSettle::operator=(PendingSettle&& other) noexcept {
  if (this != &other) {
    abandon();
    settle_ = std::move(other.settle_);
  }
  return *this;
}

void PendingSettle::abandon() noexcept {
  if (auto settle = std::move(settle_)) settle->abandon();
}

PendingSettle settle_page_storage(const std::vector<WebKitWebView*>& views, const EndRequestEvents& events,
                                  std::chrono::milliseconds bound, std::function<void()> then) {
  auto settle = std::make_shared<StorageSettle>(views.size(), std::move(then));
  PendingSettle pending(settle);
  settle->start(views, events, bound);
  return pending;
}

}  // namespace zorvik::shell
