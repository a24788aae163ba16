/*
 * Builds the process-wide registry, whose session factory makes a WindowSession for each sign-in.
 * WindowSession adapts the shell's sign-in window to ZASession: it gives the window the service
 * host and callback path to watch, its own data and cache folders, and a completion that maps the
 * window's three endings onto ZASessionError. Its start needs the anchor the registry sets
 * beforehand and presents the window over the main GtkWindow.
 */
#include "signin/za_shared.hpp"

#include <string>

#include <gtk/gtk.h>
#include <zorvik/build_constants.hpp>

#include "common/immortal.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/main_queue.hpp"
#include "platform/shell/sign_in_window.hpp"

namespace zorvik::signin {
namespace {

// The service host, from the origin "https://host".
std::string service_host() {
  std::string_view origin = build::kServiceOrigin;
  origin.remove_prefix(origin.find("://") + 3);
  return std::string(origin);
}

// The sign-in window's own folders, beside the page's website data.
shell::SignInStorage storage() {
  const std::string folder = std::string(build::kDataFolder);
  // Each path joins the user data or cache folder, the build's data folder and "sign-in"; each
  // GCharPtr frees its path only at the end of this statement, after the storage is built from it.
  return {platform::GCharPtr(g_build_filename(g_get_user_data_dir(), folder.c_str(), "sign-in", nullptr)).get(),
          platform::GCharPtr(g_build_filename(g_get_user_cache_dir(), folder.c_str(), "sign-in", nullptr)).get()};
}

// The registry's session over the sign-in window. Everything but the
// destructor runs on the main thread (begin and stop run there).
class WindowSession final : public ZASession {
 public:
  WindowSession(const std::string& url, ZACompletion completion)
      : window_(shell::SignInWindow::create(url, {service_host(), "/app/oauth/callback"}, storage(),
                                            [completion = std::move(completion)](shell::SignInEnd end,
                                                                                 std::string callback) {
                                              // Only a callback end passes the window's text on;
                                              // the other two ends drop it and report no URL.
                                              switch (end) {
                                                case shell::SignInEnd::callback:
                                                  completion(std::move(callback), ZASessionError::none);
                                                  break;
                                                case shell::SignInEnd::cancelled:
                                                  completion(std::nullopt, ZASessionError::canceled_login);
                                                  break;
                                                case shell::SignInEnd::failed:
                                                  completion(std::nullopt, ZASessionError::failed);
                                                  break;
                                              }
                                            })) {}

  // The window is a GTK object: it goes on the main thread.
  ~WindowSession() override {
    // Off the main thread, the window's reference moves into a task posted there, so the cancel
    // runs on the main thread; on it, the member is simply released.
    if (!platform::process_main_queue().is_main_thread()) {
      platform::process_main_queue().post([window = std::move(window_)]() mutable { window->cancel(); });
    }
  }

  bool start() override {
    // The registry hands over the anchor before start; without it, or once the main window is gone
    // or is not a GtkWindow, start answers false, which the registry counts as a session that did
    // not start.
    if (!anchor_) return false;
    const auto window = anchor_->presentation_anchor();
    if (!window || !GTK_IS_WINDOW(window.get())) return false;
    window_->set_parent(GTK_WINDOW(window.get()));
    return window_->start();
  }
  void cancel() override { window_->cancel(); }
  void set_presentation_context_provider(std::shared_ptr<ZAAnchor> anchor) override { anchor_ = std::move(anchor); }
  void set_prefers_ephemeral_web_browser_session(bool ephemeral) override { window_->set_ephemeral(ephemeral); }

 private:
  std::shared_ptr<shell::SignInWindow> window_;
  std::shared_ptr<ZAAnchor> anchor_;
};

}  // namespace

ZARegistry& ZAShared() {
  static Immortal<std::shared_ptr<ZARegistry>> shared(ZARegistry::create(
      [](const std::string& url, ZACompletion completion) -> std::shared_ptr<ZASession> {
        // A new session, with a new sign-in window, for every begin.
        return std::make_shared<WindowSession>(url, std::move(completion));
      },
      platform::system_clock(), platform::process_main_queue()));
  // Callers get a reference to the registry; the owning pointer stays inside the static.
  return *shared.get();
}

}  // namespace zorvik::signin
