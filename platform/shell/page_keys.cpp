#include "platform/shell/page_keys.hpp"

#include <algorithm>
#include <memory>

namespace zorvik::shell {
namespace {

// In the shell's world of each page, from the document's start: the key
// events the page has seen (trusted ones only: a page script's own events
// were never given to the view), and the function the end's script waits
// with. It answers in a task of its own once the count is reached, so that
// the last key's own handling (its character inserted, the write that
// follows queued) is over by then.
constexpr const char* kCountKeys = R"js(
(() => {
  let seen = 0;
  const waiting = new Set();
  const note = (event) => {
    if (!event.isTrusted) return;
    seen += 1;
    for (const wait of waiting) {
      if (seen < wait.given) continue;
      waiting.delete(wait);
      setTimeout(wait.done, 0);
    }
  };
  addEventListener('keydown', note, true);
  addEventListener('keyup', note, true);
  globalThis.zorvikKeysSeen = (given, ms) => new Promise((resolve) => {
    const wait = {given, done: () => { waiting.delete(wait); clearTimeout(timer); resolve(seen >= given); }};
    const timer = setTimeout(wait.done, ms);
    if (seen >= given) setTimeout(wait.done, 0);
    else waiting.add(wait);
  });
})();
)js";

constexpr const char* kTallyKey = "zorvik-key-tally";

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const noexcept { webkit_user_script_unref(script); }
};

KeyTally* tally_of(gpointer view) noexcept { return static_cast<KeyTally*>(g_object_get_data(G_OBJECT(view), kTallyKey)); }

// Connected ahead of WebKit's own handler, which sends the event to the page
// (or, for an event it handed back, passes it on): counts, never stops it.
gboolean on_key(GtkWidget* view, GdkEventKey* event, gpointer) {
  if (KeyTally* tally = tally_of(view); tally != nullptr) {
    tally->count({event->type == GDK_KEY_PRESS, event->time, event->hardware_keycode, event->keyval,
                  static_cast<std::uint32_t>(event->state)});
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (KeyTally* tally = tally_of(view); tally != nullptr) tally->restart();
}

// The view owns its tally: it goes with the view's data.
void delete_tally(gpointer tally) { std::unique_ptr<KeyTally>(static_cast<KeyTally*>(tally)); }

}  // namespace

bool KeyTally::count(const KeySignature& key) noexcept {
  const auto end = recent_.begin() + static_cast<std::ptrdiff_t>(filled_);
  if (std::find(recent_.begin(), end, key) != end) return false;
  recent_[next_] = key;
  next_ = (next_ + 1) % kRecent;
  filled_ = std::min(filled_ + 1, kRecent);
  ++given_;
  return true;
}

void follow_page_keys(WebKitWebView* view, WebKitUserContentManager* content) noexcept {
  std::unique_ptr<KeyTally> tally;
  try {
    tally = std::make_unique<KeyTally>();
  } catch (...) {
    return;  // without memory for it, the view's page is not waited for
  }
  g_object_set_data_full(G_OBJECT(view), kTallyKey, tally.release(), delete_tally);
  const std::unique_ptr<WebKitUserScript, UserScriptUnref> script(webkit_user_script_new_for_world(
      kCountKeys, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld,
      nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void take_input_already_sent() noexcept {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  // A round trip: every event the server sent before its answer is then in
  // hand. Events that keep coming meanwhile (a pointer moving) stop it at a
  // bound, well above what a person types in the time of an end.
  gdk_display_sync(display);
  constexpr int kAtMost = 512;
  for (int taken = 0; taken < kAtMost; ++taken) {
    GdkEvent* event = gdk_display_get_event(display);
    if (event == nullptr) break;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

std::uint64_t keys_given(WebKitWebView* view) noexcept {
  const KeyTally* tally = tally_of(view);
  return tally == nullptr ? 0 : tally->given();
}

}  // namespace zorvik::shell
