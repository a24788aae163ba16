#pragma once
// The product's save panel over GTK 3: a GtkFileChooserNative in save mode,
// shown on its own and answered through its response signal (never
// gtk_dialog_run, never a nested loop), titled "Enregistrer le texte". It
// opens where the last file was saved or picked in this run, else in the
// user's documents folder (else the home folder), proposes the given name,
// offers one filter, plain text, and lets the user make a folder.
//
// Replacing a file is confirmed here rather than by GTK's own check, which
// runs a nested loop: when the chosen file exists, a question asks whether to
// replace it. The chooser has gone meanwhile, so the question is held over the
// application's window (modal); "Cancel" brings the chooser back in the folder
// the person was in, with the name they gave. Which file a typed name stands
// for ("nom" is "nom.txt") is platform/save_target.hpp's rule. The chooser is
// made as every file chooser of the program (platform/file_chooser.hpp).

#include "platform/main_queue.hpp"
#include "platform/save_panel.hpp"

namespace zorvik::platform {

// Main thread only, like every panel it makes; a panel may be dropped on any
// thread: its widgets go by a job posted to `main`, whose thread must be the
// one GTK runs on.
class GtkSavePanels final : public SavePanelFactory {
 public:
  explicit GtkSavePanels(MainQueue& main) noexcept : main_(main) {}
  std::shared_ptr<SavePanel> make(std::string_view name) override;

 private:
  MainQueue& main_;
};

// The process's one factory, over the GLib main context.
SavePanelFactory& gtk_save_panels();

}  // namespace zorvik::platform
