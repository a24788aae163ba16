// The single-slot channel between a main-thread step and the task waiting for
// it, and the main queue's delayed jobs that registries use as timers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/main_queue.hpp"
#include "platform/single_slot_channel.hpp"

namespace zorvik::platform {
namespace {

using namespace std::chrono_literals;

// The first send succeeds and the second returns false. receive blocks until the value arrives,
// and a second receive returns nullopt at once even though the sender still exists.
TEST(SingleSlotChannel, TheValueCrossesThreadsOnce) {
  auto [sender, receiver] = single_slot_channel<std::string>();
  std::thread step([&sender] {
    EXPECT_TRUE(sender.send("started"));
    EXPECT_FALSE(sender.send("again")) << "one slot, one value";
  });
  EXPECT_EQ(receiver.receive(), "started");
  step.join();
  EXPECT_EQ(receiver.receive(), std::nullopt) << "taken once: a second wait answers at once, the sender still alive";
}

// The sender is moved into the thread and destroyed there 20 ms later without sending. That wakes
// the blocked receive, which returns nullopt.
TEST(SingleSlotChannel, ASenderDroppedUnsentEndsTheWait) {
  auto [sender, receiver] = single_slot_channel<int>();
  std::thread step([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto dropped = std::move(s);  // goes out of scope without sending
  });
  EXPECT_EQ(receiver.receive(), std::nullopt);
  step.join();
}

// The receiver is destroyed before any send, so send returns false.
TEST(SingleSlotChannel, TheSenderLearnsThatTheReceiverHasGone) {
  auto [sender, receiver] = single_slot_channel<int>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
}

// At time 0 only the undelayed job runs, and at 99 ms nothing is due. At 100 ms both 100 ms jobs
// run in posting order, leaving the 300 ms job as the only timer, which runs at 300 ms.
TEST(ManualMainQueue, DelayedJobsRunInDueOrderOnceTheirTimeHasCome) {
  ManualMainQueue queue;
  std::vector<int> ran;
  queue.post_after(300ms, [&] { ran.push_back(3); });
  queue.post_after(100ms, [&] { ran.push_back(1); });
  queue.post_after(100ms, [&] { ran.push_back(2); });
  queue.post([&] { ran.push_back(0); });
  EXPECT_EQ(queue.pump(), 1u);
  queue.advance(99);
  EXPECT_EQ(queue.pump(), 0u);
  queue.advance(1);
  EXPECT_EQ(queue.pump(), 2u);
  EXPECT_EQ(queue.timers(), 1u);
  queue.advance(200);
  queue.pump();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ProcessMainQueue, TheInitialThreadIsTheMainThreadWhoeverAsksFirst) {
  std::atomic<bool> from_worker{true};
  // A worker asks first and is still answered false, so the main thread is the process's initial
  // thread, not whichever thread calls first.
  std::thread worker([&] { from_worker = process_main_queue().is_main_thread(); });
  worker.join();
  EXPECT_FALSE(from_worker.load());
  EXPECT_TRUE(process_main_queue().is_main_thread());

  // A delayed job runs on the default main context after its delay, never before.
  const auto start = std::chrono::steady_clock::now();
  bool ran = false;
  // The loop below drives GLib's default context, blocking between events, until the delayed job
  // sets ran. The clock check shows the job did not run before 30 ms.
  process_main_queue().post_after(30ms, [&] { ran = true; });
  while (!ran) g_main_context_iteration(nullptr, TRUE);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
}  // namespace zorvik::platform
