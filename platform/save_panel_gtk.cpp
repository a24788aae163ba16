#include "platform/save_panel_gtk.hpp"

#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/chooser_folder.hpp"
#include "platform/file_chooser.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/main_queue.hpp"
#include "platform/save_target.hpp"

namespace zorvik::platform {
namespace {

constexpr const char* kPlainText = "text/plain";
constexpr const char* kTitle = "Enregistrer le texte";

// GTK's own wording for the question, in the user's language.
const char* gtk_text(const char* text) { return g_dgettext("gtk30", text); }

// The application's window the person used last (its main window), or null
// when the program has none.
GtkWindow* working_window() {
  GApplication* application = g_application_get_default();
  return GTK_IS_APPLICATION(application) ? gtk_application_get_active_window(GTK_APPLICATION(application)) : nullptr;
}

// Everything that touches GTK. Signal handlers point at it; it lives until a
// main-thread job, queued when its panel goes, has disconnected them.
class PanelCore : public std::enable_shared_from_this<PanelCore> {
 public:
  explicit PanelCore(std::string_view name) {
    chooser_ = new_file_chooser(nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, kTitle);
    if (!chooser_) return;
    GtkFileChooserNative* native = chooser_.get();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_current_name(chooser, std::string(name).c_str());
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_add_mime_type(filter, kPlainText);
    GCharPtr label(g_content_type_get_description(kPlainText));
    gtk_file_filter_set_name(filter, label ? label.get() : kPlainText);
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_filter(chooser, filter);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), FALSE);
    response_handler_ = g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), this);
  }
  ~PanelCore() { dispose(); }
  PanelCore(const PanelCore&) = delete;
  PanelCore& operator=(const PanelCore&) = delete;

  bool made() const noexcept { return static_cast<bool>(chooser_); }

  bool begin(std::function<void(SavePanelAnswer)> handler) {
    if (!chooser_ || answered_ || handler_) return false;
    handler_ = std::move(handler);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_.get()));
    return true;
  }

  void cancel() noexcept {
    if (answered_) return;
    close_question();
    if (chooser_) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser_.get()));
    answer({SaveResponse::cancel, std::nullopt});
  }

  // Disconnects and destroys everything; safe to repeat. Main thread only.
  void dispose() noexcept {
    close_question();
    if (chooser_) {
      if (response_handler_ != 0) g_signal_handler_disconnect(chooser_.get(), response_handler_);
      response_handler_ = 0;
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_.get()));
      chooser_ = {};
    }
    handler_ = nullptr;
    held_.reset();  // the caller holds the core: it does not end here
  }

  // From any thread: the core holds itself until dispose() has run, so that
  // whoever drops the last outside owner, it never ends (and touches GTK)
  // on that owner's thread.
  void hold_until_disposed() noexcept { held_ = shared_from_this(); }

 private:
  static void on_chooser_response(GtkNativeDialog*, gint response, gpointer data) {
    auto* core = static_cast<PanelCore*>(data);
    const auto keep = core->shared_from_this();  // the handler may drop the panel
    try {
      core->chosen(response);
    } catch (...) {
      core->answer({SaveResponse::other, std::nullopt});
    }
  }

  static void on_question_response(GtkDialog*, gint response, gpointer data) {
    auto* core = static_cast<PanelCore*>(data);
    const auto keep = core->shared_from_this();
    try {
      core->questioned(response);
    } catch (...) {
      core->answer({SaveResponse::other, std::nullopt});
    }
  }

  void chosen(gint response) {
    if (answered_) return;
    if (response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT) {
      return answer({SaveResponse::cancel, std::nullopt});
    }
    if (response != GTK_RESPONSE_ACCEPT) return answer({SaveResponse::other, std::nullopt});
    const auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser_.get())));
    GCharPtr local(file ? g_file_get_path(file.get()) : nullptr);
    if (!local) return answer({SaveResponse::ok, std::nullopt});  // not a local file
    const SaveTarget target = save_target(local.get());
    // A folder is not replaced: the write then fails on it.
    if (target.existing != Existing::file) return answer({SaveResponse::ok, SaveLocation{target.path, false}});
    remember_place(file.get(), local.get());
    ask_to_replace(target.path);
  }

  // Where the person was and the name they gave, for the chooser to come
  // back to should they not replace the file: hidden and shown again, GTK's
  // chooser would otherwise open in the program's working folder.
  void remember_place(GFile* chosen, const char* path) {
    left_folder_ = GObjectPtr<GFile>::adopt(g_file_get_parent(chosen));
    GCharPtr name(g_filename_display_basename(path));
    left_name_ = name.get();
  }

  void show_again_where_left() {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(chooser_.get());
    if (left_folder_) gtk_file_chooser_set_current_folder_file(chooser, left_folder_.get(), nullptr);
    gtk_file_chooser_set_current_name(chooser, left_name_.c_str());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_.get()));
  }

  void ask_to_replace(const std::string& path) {
    GCharPtr name(g_filename_display_basename(path.c_str()));
    GCharPtr folder_path(g_path_get_dirname(path.c_str()));
    GCharPtr folder(g_filename_display_basename(folder_path.get()));
    GCharPtr primary(g_strdup_printf(gtk_text("A file named “%s” already exists.  Do you want to replace it?"),
                                     name.get()));
    GCharPtr secondary(g_strdup_printf(
        gtk_text("The file already exists in “%s”.  Replacing it will overwrite its contents."), folder.get()));
    // The chooser has gone while the question is asked: the question stays
    // over the window the person works in, and holds it until answered.
    GtkWidget* question = gtk_message_dialog_new(working_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                 GTK_BUTTONS_NONE, "%s", primary.get());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", secondary.get());
    gtk_dialog_add_button(GTK_DIALOG(question), gtk_text("_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(question), gtk_text("_Replace"), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    question_ = question;
    question_path_ = path;
    question_handler_ = g_signal_connect(question, "response", G_CALLBACK(on_question_response), this);
    gtk_window_present(GTK_WINDOW(question));
  }

  void questioned(gint response) {
    const std::string path = question_path_;
    close_question();
    if (answered_) return;
    if (response == GTK_RESPONSE_ACCEPT) return answer({SaveResponse::ok, SaveLocation{path, true}});
    // Not replacing: back to the chooser, as it was.
    show_again_where_left();
  }

  void close_question() noexcept {
    if (question_ == nullptr) return;
    GtkWidget* question = question_;
    question_ = nullptr;
    g_signal_handler_disconnect(question, question_handler_);
    question_handler_ = 0;
    gtk_widget_destroy(question);
  }

  void answer(SavePanelAnswer result) {
    if (answered_) return;
    answered_ = true;
    // The next chooser opens where this text went.
    if (result.location) remember_chosen_file(result.location->path);
    auto handler = std::move(handler_);
    handler_ = nullptr;
    if (handler) handler(std::move(result));
  }

  GObjectPtr<GtkFileChooserNative> chooser_;
  gulong response_handler_ = 0;
  GObjectPtr<GFile> left_folder_;  // where the file the question is about lies
  std::string left_name_;          // the name the person gave it
  GtkWidget* question_ = nullptr;  // owned by GTK as a toplevel until destroyed
  gulong question_handler_ = 0;
  std::string question_path_;
  std::function<void(SavePanelAnswer)> handler_;
  bool answered_ = false;
  std::shared_ptr<PanelCore> held_;
};

class GtkSavePanel final : public SavePanel {
 public:
  GtkSavePanel(std::shared_ptr<PanelCore> core, MainQueue& main) : core_(std::move(core)), main_(main) {}
  ~GtkSavePanel() override {
    // Never in place: the panel may go on a worker thread, or inside one of
    // its own signals. Should the job not be queued, the core stays, shown
    // or not, rather than be destroyed off the main thread.
    core_->hold_until_disposed();
    try {
      main_.post([core = std::move(core_)] { core->dispose(); });
    } catch (...) {
    }
  }
  GtkSavePanel(const GtkSavePanel&) = delete;
  GtkSavePanel& operator=(const GtkSavePanel&) = delete;

  bool begin(std::function<void(SavePanelAnswer)> handler) override { return core_->begin(std::move(handler)); }
  void cancel() noexcept override { core_->cancel(); }

 private:
  std::shared_ptr<PanelCore> core_;
  MainQueue& main_;
};

}  // namespace

std::shared_ptr<SavePanel> GtkSavePanels::make(std::string_view name) {
  auto core = std::make_shared<PanelCore>(name);
  if (!core->made()) return nullptr;
  return std::make_shared<GtkSavePanel>(std::move(core), main_);
}

SavePanelFactory& gtk_save_panels() {
  static GtkSavePanels panels(process_main_queue());
  return panels;
}

}  // namespace zorvik::platform
