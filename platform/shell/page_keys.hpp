#pragma once
// The keys a web view has been given and its page has seen, so that the end
// of a window never overtakes a key the person typed before it.
//
// WebKit's UI process sends a page its key events one at a time, each once
// the page has answered the one before: while the page's main thread is busy,
// the keys typed meanwhile wait here, in this process. A request to the page
// sent then (the end's, platform/shell/page_storage_settle.hpp) travels on
// another road and reaches the page before them: the page handed its writes
// over without the last characters, which were lost with the window. So each
// view counts the key events it is given, and its page, in a script world of
// the shell's own, counts the key events it sees; before the end's request,
// the page waits until it has seen as many as its view was given.
//
//   follow_page_keys(view, content);   // once, when the view is made
//   keys_given(view);                  // what the page must have seen
//
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include <webkit2/webkit2.h>

namespace zorvik::shell {

// The script world the shell's own scripts run in, apart from the page's.
inline constexpr const char* kShellWorld = "zorvik-shell";

// What tells one key event from another: a press and its release, or two
// presses, differ in one of these.
struct KeySignature {
  bool press = false;
  std::uint32_t time = 0;
  std::uint16_t keycode = 0;
  std::uint32_t keyval = 0;
  std::uint32_t state = 0;
  friend bool operator==(const KeySignature&, const KeySignature&) = default;
};

// The key events given to a view since its page's document began. WebKit
// hands a key the page did not take back to GTK, which gives it to the view
// a second time: that copy is not counted again.
class KeyTally {
 public:
  // Counts the event unless it is one counted lately; answers whether it was.
  bool count(const KeySignature& key) noexcept;
  // A new document: its page has seen nothing yet.
  void restart() noexcept { given_ = 0; }
  std::uint64_t given() const noexcept { return given_; }

 private:
  // A key comes back only after the page answered it, with the keys given
  // since waiting behind it: far fewer than these.
  static constexpr std::size_t kRecent = 256;
  std::array<KeySignature, kRecent> recent_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t given_ = 0;
};

// Counts the key events given to `view` from now on, and has its pages count
// those they see (a script of the shell's world in `content`).
void follow_page_keys(WebKitWebView* view, WebKitUserContentManager* content) noexcept;

// The key events given to `view` since its page's document began; 0 for a
// view not followed.
std::uint64_t keys_given(WebKitWebView* view) noexcept;

// Gives every input event the display server sent this process before now to
// its window (a key to its view, where it is counted) ahead of anything else
// the main loop has ready. An end that comes on another road (a signal, the
// session bus) may be dispatched before the keys typed just before it, still
// unread on the display's connection; it calls this first. Handlers of those
// events run inside it: a caller that ends or closes windows looks them up
// after it.
void take_input_already_sent() noexcept;

// The script, in the shell's world, with which the page waits until it has
// seen `given` key events and the last of them has been handled, or `ms`
// have passed: `await zorvikKeysSeen(given, ms)`.
inline constexpr const char* kKeysSeenFunction = "zorvikKeysSeen";

}  // namespace zorvik::shell
