/*
 * Gives a web view's file fields a native GTK chooser in place of WebKit's own. offer_file_chooser
 * turns the accept text into patterns, which the signal connection owns until drop_patterns frees
 * them. Each request gets an OpenChooser holding references to the request and the chooser, and
 * the response handler takes it over once the chooser is shown. on_response disconnects itself,
 * answers or cancels the request, then queues drop_chooser to destroy the dialog and free the
 * struct.
 */
#include "platform/shell/open_file_chooser.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/chooser_folder.hpp"
#include "platform/file_chooser.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/shell/accept_patterns.hpp"

namespace zorvik::shell {
namespace {

constexpr const char* kTitle = "Ajouter des documents";
constexpr const char* kAcceptedName = "Fichiers acceptés";
constexpr const char* kAllName = "Tous les fichiers";

// One open chooser and the request it answers; it ends with the chooser's
// response, which always comes (a chooser closed any way answers).
struct OpenChooser {
  platform::GObjectPtr<WebKitFileChooserRequest> request;
  platform::GObjectPtr<GtkFileChooserNative> chooser;
  // Kept so on_response can disconnect before the struct is freed, and no later emission reaches
  // it.
  gulong response_handler = 0;
};

struct FilenamesFree {
  void operator()(GSList* list) const noexcept { g_slist_free_full(list, g_free); }
};

void answer(WebKitFileChooserRequest* request, GtkFileChooser* chooser, gint response) {
  // Any response but accept, such as a closed or cancelled chooser, cancels the request, as does
  // an accepted but empty selection below.
  if (response != GTK_RESPONSE_ACCEPT) return webkit_file_chooser_request_cancel(request);
  const std::unique_ptr<GSList, FilenamesFree> names(gtk_file_chooser_get_filenames(chooser));
  std::vector<const gchar*> files;
  for (GSList* item = names.get(); item != nullptr; item = item->next) {
    files.push_back(static_cast<gchar*>(item->data));
  }
  if (files.empty()) return webkit_file_chooser_request_cancel(request);
  // The next chooser opens where these came from.
  platform::remember_chosen_file(files.front());
  // select_files reads a null-terminated array; the strings stay owned by names, which lives until
  // this function returns.
  files.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, files.data());
}

// Ends an answered chooser after its response signal has returned: it is
// never destroyed inside its own emission.
gboolean drop_chooser(gpointer data) {
  // Taking ownership here frees the OpenChooser and drops both of its references once the dialog
  // is destroyed.
  const std::unique_ptr<OpenChooser> open(static_cast<OpenChooser*>(data));
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->chooser.get()));
  return G_SOURCE_REMOVE;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenChooser*>(data);
  g_signal_handler_disconnect(dialog, open->response_handler);
  try {
    answer(open->request.get(), GTK_FILE_CHOOSER(dialog), response);
  } catch (...) {
    webkit_file_chooser_request_cancel(open->request.get());
  }
  // Destruction waits for an idle callback, after this emission has returned.
  g_idle_add(drop_chooser, open);
}

// The field's accepted types as one filter; none when nothing is known of them.
GtkFileFilter* accepted_filter(WebKitFileChooserRequest* request, const std::vector<std::string>& patterns) {
  const gchar* const* types = webkit_file_chooser_request_get_mime_types(request);
  // The field counts as typed only when its list has at least one entry.
  const bool typed = types != nullptr && types[0] != nullptr;
  if (!typed && patterns.empty()) return nullptr;
  GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
  gtk_file_filter_set_name(filter, kAcceptedName);
  if (typed) {
    // When the field names MIME types, the configured patterns are not used.
    for (const gchar* const* type = types; *type != nullptr; ++type) gtk_file_filter_add_mime_type(filter, *type);
  } else {
    for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  return filter;
}

void show(WebKitWebView* view, WebKitFileChooserRequest* request, const std::vector<std::string>& patterns) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // With no real toplevel window, for example a view not yet placed in one, the chooser has no
  // parent and is not made modal.
  GtkWindow* parent = gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  const bool several = webkit_file_chooser_request_get_select_multiple(request);
  auto open = std::make_unique<OpenChooser>();
  open->request = platform::GObjectPtr<WebKitFileChooserRequest>::retain(request);
  open->chooser = platform::new_file_chooser(parent, GTK_FILE_CHOOSER_ACTION_OPEN, kTitle);
  // The unique_ptr still frees the half-built struct on this early return.
  if (!open->chooser) return webkit_file_chooser_request_cancel(request);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(open->chooser.get());
  gtk_file_chooser_set_select_multiple(chooser, several);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (GtkFileFilter* accepted = accepted_filter(request, patterns)) {
    gtk_file_chooser_add_filter(chooser, accepted);
    // The accepted filter is selected at first; "all files" is still added after it.
    gtk_file_chooser_set_filter(chooser, accepted);
  }
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, kAllName);
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  if (parent != nullptr) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->chooser.get()), TRUE);
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(open->chooser.get());
  // From here the chooser's response owns the run.
  OpenChooser* run = open.release();
  run->response_handler = g_signal_connect(dialog, "response", G_CALLBACK(on_response), run);
  gtk_native_dialog_show(dialog);
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  try {
    show(view, request, *static_cast<const std::vector<std::string>*>(data));
  } catch (...) {
    webkit_file_chooser_request_cancel(request);
  }
  return TRUE;  // WebKit's own chooser never shows
}

void drop_patterns(gpointer data, GClosure*) {
  // Runs when the handler is disconnected or the view finalized; it only deletes the vector.
  const std::unique_ptr<std::vector<std::string>> patterns(static_cast<std::vector<std::string>*>(data));
}

}  // namespace

void offer_file_chooser(WebKitWebView* view, std::string_view accept) {
  // The vector outlives this call: the connection owns it and hands it to each chooser request.
  auto patterns = std::make_unique<std::vector<std::string>>(accept_patterns(accept));
  g_signal_connect_data(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), patterns.release(), drop_patterns,
                        GConnectFlags(0));
}

}  // namespace zorvik::shell
