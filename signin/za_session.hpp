#pragma once
// What the sign-in registry drives: one authentication session (the sign-in
// window) and the anchor it is presented over (the main window). The
// registry knows the session only through ZASession, so tests hand it fakes
// and the program hands it the platform's sign-in window (za_shared.cpp).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glib-object.h>

#include "platform/gobject_ptr.hpp"

namespace zorvik::signin {

// How a session ended when it ended without a callback URL, or with one.
enum class ZASessionError {
  none,           // no error: the callback URL is the outcome
  canceled_login, // the user closed the window (or pressed its cancel)
  failed,         // anything else: a load failure, a window that could not show
};

// Called once when the session ends on its own (never after `cancel`): the
// callback URL's absolute text or nothing, and the error. May be called on
// any thread; the registry only takes its lock.
using ZACompletion = std::function<void(std::optional<std::string> callback_url, ZASessionError error)>;

// The presentation anchor: holds the window weakly, so a sign-in never keeps
// the main window alive; the session asks for it when it starts.
class ZAAnchor {
 public:
  explicit ZAAnchor(GObject* window) noexcept { g_weak_ref_init(&window_, window); }
  ~ZAAnchor() { g_weak_ref_clear(&window_); }
  ZAAnchor(const ZAAnchor&) = delete;
  ZAAnchor& operator=(const ZAAnchor&) = delete;

  // The window (with a reference of the caller's own), or null once it is gone.
  platform::GObjectPtr<GObject> presentation_anchor() const noexcept {
    return platform::GObjectPtr<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(&window_)));
  }

 private:
  mutable GWeakRef window_;
};

// The authentication session as the registry uses it. Any of these may throw;
// the registry counts that as a session that did not start (or, for
// `cancel`, ignores it).
class ZASession {
 public:
  virtual ~ZASession() = default;
  // Shows the sign-in; false when it cannot.
  virtual bool start() = 0;
  // Ends it without a completion; harmless once ended.
  virtual void cancel() = 0;
  virtual void set_presentation_context_provider(std::shared_ptr<ZAAnchor> anchor) = 0;
  // False: the window shares its stored website data with earlier sign-ins.
  virtual void set_prefers_ephemeral_web_browser_session(bool ephemeral) = 0;
};

// Makes the session for an authorize URL and its completion; null counts as
// a session that did not start.
using ZASessionFactory = std::function<std::shared_ptr<ZASession>(const std::string& url, ZACompletion completion)>;

}  // namespace zorvik::signin
