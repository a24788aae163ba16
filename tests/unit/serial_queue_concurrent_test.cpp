// The serial queue a files engine does its slow work on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/serial_queue.hpp"
#include "tests/fakes/failing_threads.hpp"

namespace zorvik::platform {
namespace {

using namespace std::chrono_literals;

// Four threads post 250 jobs each, and every job records t * 1000 + i, so poster 2's job 17
// records 2017. The in-flight counter flags any job that starts while another is running, and
// comparing thread ids flags any job run on the test's own thread.
TEST(ThreadSerialQueue, OneJobAtATimeInTheOrderPostedOffThePostersThread) {
  std::vector<int> order;  // written only by the queue's jobs
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> on_poster{false};
  std::promise<void> done;
  {
    ThreadSerialQueue queue("test.serial");
    EXPECT_EQ(queue.label(), "test.serial");
    const auto poster = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < 250; ++i) {
          queue.post([&, t, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == poster) on_poster = true;
            order.push_back(t * 1000 + i);
            inside.fetch_sub(1);
          });
        }
      });
    }
    // The posters are joined before done is posted, so done comes after all 1000 jobs. Because
    // jobs run in post order, waiting on done proves every job has finished before order is read.
    for (auto& p : posters) p.join();
    queue.post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_FALSE(overlapped.load());
  EXPECT_FALSE(on_poster.load());
  ASSERT_EQ(order.size(), 1000u);
  // Each poster's jobs ran in the order it posted them.
  std::vector<int> last(4, -1);
  // v / 1000 gives the poster and v % 1000 gives its index. Each index must be greater than the
  // last one seen for that poster, which starts at -1.
  for (int v : order) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

// The 20 ms sleep keeps the other 101 jobs queued when the scope ends. A count of 100 shows that
// destruction runs what is queued and that the throwing job does not stop the jobs behind it.
TEST(ThreadSerialQueue, RunsWhatIsQueuedBeforeItIsDestroyedAndSurvivesAThrowingJob) {
  std::atomic<int> ran{0};
  {
    ThreadSerialQueue queue("test.serial");
    queue.post([] { std::this_thread::sleep_for(20ms); });
    queue.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 100; ++i) queue.post([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadSerialQueue, ALastOwnerReleasedByItsOwnJobEndsCleanly) {
  auto queue = std::make_shared<ThreadSerialQueue>("test.serial");
  std::promise<void> released;
  auto* raw = queue.get();
  // The job holds the only owner; the queue is destroyed on its own thread.
  raw->post([owner = std::move(queue), &released]() mutable {
    // The job drops the queue's only owner, so the queue is destroyed on its own worker. The
    // promise set afterwards shows this path returns instead of hanging.
    owner.reset();
    released.set_value();
  });
  EXPECT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
}

TEST(ThreadSerialQueue, APostThatFindsNoThreadFailsAndGivesItsJobBack) {
  testing::FailingThreads threads(1);
  std::atomic<bool> refused_ran{false};
  std::promise<void> later_ran;
  {
    ThreadSerialQueue queue("test.serial", threads);
    // When captured's count is back to 1, the refused closure has been destroyed rather than kept
    // for a later thread.
    auto captured = std::make_shared<int>(0);
    EXPECT_FALSE(queue.post([&refused_ran, captured] { refused_ran = true; }));
    EXPECT_EQ(captured.use_count(), 1) << "the refused job is dropped, not kept queued";
    // The next post makes its thread; the refused job never runs on it.
    EXPECT_TRUE(queue.post([&] { later_ran.set_value(); }));
    ASSERT_EQ(later_ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(queue.post([] {}));
  }
  EXPECT_FALSE(refused_ran.load());
  // There are two thread requests: the one that was refused and the one that succeeded. The third
  // post reuses the thread the second one made.
  EXPECT_EQ(threads.asked.load(), 2) << "one thread per queue once made";
}

// Jobs run only on the caller of run_one or pump. Job 1 posts job 3 while it runs, and job 3 lands
// behind job 2. So one run_one gives {1}, and pump then runs 2 and 3 and returns 2.
TEST(ManualSerialQueue, RunsJobsOnlyWhenPumped) {
  ManualSerialQueue queue;
  std::vector<int> order;
  EXPECT_TRUE(queue.post([&] {
    order.push_back(1);
    EXPECT_TRUE(queue.post([&] { order.push_back(3); }));
  }));
  EXPECT_TRUE(queue.post([&] { order.push_back(2); }));
  EXPECT_EQ(queue.pending(), 2u);
  EXPECT_TRUE(queue.run_one());
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(queue.pump(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(queue.run_one());
}

}  // namespace
}  // namespace zorvik::platform
