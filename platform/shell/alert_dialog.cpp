/*
 * Builds a modal GTK message dialog with one button and ties the caller's callback to the dialog's
 * destroy signal: a response destroys the dialog, and every destruction runs the callback once.
 */
#include "platform/shell/alert_dialog.hpp"

#include <memory>
#include <utility>

namespace zorvik::shell {
namespace {

struct Dismissal {
  std::function<void()> then;
};

void on_response(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

void on_destroy(GtkWidget*, gpointer data) {
  // std::exchange empties the callback before running it, so a second destroy emission finds
  // nothing to run.
  if (auto then = std::exchange(static_cast<Dismissal*>(data)->then, nullptr)) {
    try {
      then();
    } catch (...) {
      // Nothing unwinds into GTK.
    }
  }
}

// Given to g_signal_connect_data as the closure's destroy notify, it frees the Dismissal when the
// handler goes with the dialog.
void free_dismissal(gpointer data, GClosure*) { delete static_cast<Dismissal*>(data); }

}  // namespace

bool show_alert(GtkWindow* parent, const Alert& alert, std::function<void()> dismissed) noexcept {
  if (parent == nullptr || !gtk_widget_get_visible(GTK_WIDGET(parent))) return false;
  try {
    auto dismissal = std::make_unique<Dismissal>(Dismissal{std::move(dismissed)});
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", alert.title.c_str());
    gtk_widget_set_name(dialog, kAlertWindowName);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.text.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), alert.button.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    // release hands the Dismissal to the signal connection, which owns it from here on.
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), dismissal.release(), free_dismissal,
                          G_CONNECT_DEFAULT);
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zorvik::shell
