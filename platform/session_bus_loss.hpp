#pragma once
// The session bus going away under the program: the desktop session's bus
// daemon ending, or the private bus of the run command stopped. GDBus's own
// answer to a closed bus is to end the process by raising SIGTERM in the
// thread that saw the connection close, where the end signals are blocked
// (platform/end_signals.hpp), so that end would never come and the program
// would run on without its bus. Instead the loss is told once on the main
// queue, and the program ends as its own end does.
//
//   platform::SessionBusLoss loss(connection, queue, [&app] { app.exit(0); });
//
// Main thread. The watch ends with the object: a loss after that, or one
// queued before and not yet run, is told to no one.

#include <gio/gio.h>

#include <functional>
#include <memory>

#include "platform/gobject_ptr.hpp"
#include "platform/main_queue.hpp"

namespace zorvik::platform {

class SessionBusLoss {
 public:
  SessionBusLoss(GDBusConnection* connection, MainQueue& queue, std::function<void()> lost);
  ~SessionBusLoss();
  SessionBusLoss(const SessionBusLoss&) = delete;
  SessionBusLoss& operator=(const SessionBusLoss&) = delete;

 private:
  struct Watch;
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer watch) noexcept;

  std::shared_ptr<Watch> watch_;
  GObjectPtr<GDBusConnection> connection_;
  gulong handler_ = 0;
};

}  // namespace zorvik::platform
