// The session bus closing under the program: told once, on the main queue,
// and never after the watch ended; GDBus no longer ends the process itself.
#include "platform/session_bus_loss.hpp"

#include <gio/gio.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/gobject_ptr.hpp"
#include "platform/main_queue.hpp"

namespace zorvik::platform {
namespace {

using namespace std::chrono_literals;

// A bus daemon of the test's own, and a connection to it as the application
// has one: exit-on-close, as g_bus_get gives it.
class SessionBusLossTest : public testing::Test {
 protected:
  void SetUp() override {
    bus_ = GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
    GError* error = nullptr;
    connection_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_.get()),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    ASSERT_TRUE(connection_) << (error != nullptr ? error->message : "");
    g_dbus_connection_set_exit_on_close(connection_.get(), TRUE);
  }
  void TearDown() override {
    connection_ = {};
    g_test_dbus_down(bus_.get());
  }

  // Runs GLib's default context (where the connection says it closed) and
  // the queue, until `done` or `turns` of 10 ms have passed.
  template <class Done>
  void run_until(ManualMainQueue& queue, Done done, int turns = 300) {
    for (int turn = 0; turn < turns && !done(); ++turn) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      queue.pump();
      std::this_thread::sleep_for(10ms);
    }
  }

  // A moment more, for anything left to tell.
  void settle(ManualMainQueue& queue) {
    run_until(queue, [] { return false; }, 30);
  }

  GObjectPtr<GTestDBus> bus_;
  GObjectPtr<GDBusConnection> connection_;
};

TEST_F(SessionBusLossTest, TheBusStoppingIsToldOnceOnTheMainQueue) {
  ManualMainQueue queue;
  int told = 0;
  SessionBusLoss loss(connection_.get(), queue, [&told] { ++told; });
  // GDBus would otherwise raise SIGTERM in its own thread, where it is blocked.
  EXPECT_FALSE(g_dbus_connection_get_exit_on_close(connection_.get()));
  settle(queue);  // a bus that runs tells nothing
  EXPECT_EQ(told, 0);

  g_test_dbus_stop(bus_.get());
  run_until(queue, [&told] { return told > 0; });
  settle(queue);
  EXPECT_EQ(told, 1);
}

TEST_F(SessionBusLossTest, NothingIsToldOnceTheWatchEnded) {
  ManualMainQueue queue;
  int told = 0;
  {
    SessionBusLoss loss(connection_.get(), queue, [&told] { ++told; });
    g_test_dbus_stop(bus_.get());
    run_until(queue, [this] { return g_dbus_connection_is_closed(connection_.get()) == TRUE; });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // The news is queued; the watch ends before the queue runs it.
  }
  settle(queue);
  EXPECT_EQ(told, 0);
}

TEST_F(SessionBusLossTest, ABusAlreadyClosedIsToldAtOnce) {
  g_test_dbus_stop(bus_.get());
  ManualMainQueue queue;
  run_until(queue, [this] { return g_dbus_connection_is_closed(connection_.get()) == TRUE; });
  int told = 0;
  SessionBusLoss loss(connection_.get(), queue, [&told] { ++told; });
  run_until(queue, [&told] { return told > 0; });
  settle(queue);
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace zorvik::platform
