#include "platform/session_bus_loss.hpp"

#include <atomic>
#include <utility>

namespace zorvik::platform {

// What the job posted on the main queue needs: it may run after the watch ended.
struct SessionBusLoss::Watch : std::enable_shared_from_this<Watch> {
  Watch(MainQueue& queue, std::function<void()> lost) : queue(queue), lost(std::move(lost)) {}

  // From any thread, once.
  void tell() noexcept {
    if (told.exchange(true)) return;
    try {
      queue.post([self = shared_from_this()] {
        if (self->watching.load()) self->lost();
      });
    } catch (...) {
      // No memory to queue the news: the loss goes untold.
    }
  }

  MainQueue& queue;
  std::function<void()> lost;
  std::atomic<bool> watching{true};
  std::atomic<bool> told{false};
};

SessionBusLoss::SessionBusLoss(GDBusConnection* connection, MainQueue& queue, std::function<void()> lost)
    : watch_(std::make_shared<Watch>(queue, std::move(lost))),
      connection_(GObjectPtr<GDBusConnection>::retain(connection)) {
  if (!connection_) return;
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
  handler_ = g_signal_connect(connection_.get(), "closed", G_CALLBACK(on_closed), watch_.get());
  if (g_dbus_connection_is_closed(connection_.get())) watch_->tell();
}

SessionBusLoss::~SessionBusLoss() {
  watch_->watching.store(false);
  if (connection_) g_signal_handler_disconnect(connection_.get(), handler_);
}

void SessionBusLoss::on_closed(GDBusConnection*, gboolean, GError*, gpointer watch) noexcept {
  static_cast<Watch*>(watch)->tell();
}

}  // namespace zorvik::platform
