#pragma once
// The save panel: the window in which the user picks where a text file goes.
// Shown on its own (no parent window, not modal) and never run in a nested
// loop: the answer arrives later through a handler, on the main thread.
//
// Main thread only, every call. The product's panel is a GTK file chooser
// (platform/save_panel_gtk.hpp); tests hand the bridge their own.
//
//   auto panel = panels.make("notes.txt");          // proposes the name
//   panel->begin([](SavePanelAnswer answer) { ... });
//   ...
//   panel->cancel();                                 // closes it: the handler gets `cancel`

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::platform {

// Where the user chose to save.
struct SaveLocation {
  std::string path;  // absolute
  // The user confirmed replacing the file that was at `path`. Without it
  // the file must be written without replacing anything.
  bool replace_confirmed = false;
};

enum class SaveResponse {
  cancel,  // dismissed, or closed by cancel()
  ok,      // a location was chosen (`location` is empty when it is not a local file)
  other,   // the panel ended some other way
};

struct SavePanelAnswer {
  SaveResponse response = SaveResponse::other;
  std::optional<SaveLocation> location;
};

class SavePanel {
 public:
  virtual ~SavePanel() = default;
  // Shows the panel. `handler` is called once, on the main thread, after
  // begin has returned. False when the panel cannot be shown (the handler is
  // then never called).
  virtual bool begin(std::function<void(SavePanelAnswer)> handler) = 0;
  // Closes the panel as if the user had dismissed it: a panel that has not
  // answered yet answers `cancel`. Harmless before begin and after the answer.
  virtual void cancel() noexcept = 0;
};

class SavePanelFactory {
 public:
  virtual ~SavePanelFactory() = default;
  // A panel proposing `name`, offering plain-text files only and allowing a
  // new folder to be made; nothing when it cannot be made.
  virtual std::shared_ptr<SavePanel> make(std::string_view name) = 0;
};

}  // namespace zorvik::platform
