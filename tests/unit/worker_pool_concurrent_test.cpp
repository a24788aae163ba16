#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/worker_pool.hpp"
#include "tests/fakes/failing_threads.hpp"

namespace zorvik::platform {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, GrowsSoThatBlockedJobsNeverStarveNewOnes) {
  WorkerPool pool(8);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // Seven jobs block, as long exchanges would; the eighth must still run.
  for (int i = 0; i < 7; ++i) pool.post([gate] { gate.wait(); });
  auto last = pool.submit([] { return 42; });
  ASSERT_EQ(last.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(last.get(), 42);
  EXPECT_FALSE(pool.idle());
  release.set_value();
  for (int i = 0; i < 500 && !pool.idle(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(pool.idle());
}

TEST(WorkerPool, ValuesAndExceptionsReachTheWaiter) {
  WorkerPool pool(2);
  auto value = pool.submit([] { return std::string("ok"); });
  auto failure = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(value.get(), "ok");
  EXPECT_THROW(failure.get(), std::runtime_error);
}

// A command body's blocking call: its answer, and a job that throws counts
// as the call's own failure, never as an exception in the body.
TEST(WorkerPool, AwaitBlockingAnswersOrFailsAsTheCallDoes) {
  EXPECT_EQ(await_blocking([] { return std::optional<int>(7); }), 7);
  EXPECT_EQ(await_blocking([] { return std::optional<int>(); }), std::nullopt);
  EXPECT_EQ(await_blocking([]() -> std::optional<int> { throw std::runtime_error("boom"); }), std::nullopt);
  EXPECT_TRUE(await_blocking([] { return true; }));
  EXPECT_FALSE(await_blocking([]() -> bool { throw std::runtime_error("boom"); }));
  // Move-only state goes with the job.
  auto owned = std::make_unique<int>(3);
  EXPECT_TRUE(await_blocking([owned = std::move(owned)] { return *owned == 3; }));
}

TEST(WorkerPool, RunsEveryQueuedJobBeforeItIsDestroyed) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) pool.post([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 200);
}

// What a child process's holder does: when the last job holding it is
// destroyed, it queues the reaping of its child on the same pool.
struct PostsWhenDestroyed {
  WorkerPool* pool;
  std::shared_ptr<std::promise<void>> reaped;
  ~PostsWhenDestroyed() {
    pool->post([reaped = reaped] { reaped->set_value(); });
  }
};

TEST(WorkerPool, AJobWhoseCapturesPostToThePoolWhenDestroyedBlocksNothing) {
  // Released (never destroyed) should the pool lock up, so that the failure
  // ends this test rather than hanging the suite on the pool's join.
  auto pool = std::make_unique<WorkerPool>(2);
  auto reaped = std::make_shared<std::promise<void>>();
  auto reaping = reaped->get_future();
  {
    auto holder = std::make_shared<PostsWhenDestroyed>(pool.get(), reaped);
    ASSERT_TRUE(pool->post([holder] {}));
  }  // the job holds the last owner: it goes once the job has run
  if (reaping.wait_for(5s) != std::future_status::ready) {
    (void)pool.release();
    FAIL() << "the job posted from a destructor never ran: the pool is locked up";
  }
  // The pool still takes and runs work.
  auto value = pool->submit([] { return 7; });
  ASSERT_EQ(value.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(value.get(), 7);
}

TEST(WorkerPool, APostThatFindsNoThreadFailsUnlessABusyThreadWillTakeIt) {
  testing::FailingThreads threads(1);
  WorkerPool pool(4, threads);
  // No thread at all: the job is dropped unrun, and its waiter told.
  auto captured = std::make_shared<int>(0);
  EXPECT_FALSE(pool.post([captured] {}));
  EXPECT_EQ(captured.use_count(), 1) << "the refused job is not kept for a later thread";
  EXPECT_TRUE(pool.idle());

  // One busy thread, and no other can be made: the job waits for it.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  ASSERT_TRUE(pool.post([gate] { gate.wait(); }));
  threads.refuse_all();
  auto queued = pool.submit([] { return 2; });
  release.set_value();
  ASSERT_EQ(queued.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(queued.get(), 2);
  EXPECT_EQ(threads.asked.load(), 3);
}

TEST(MainQueue, AJobPostedFromAnotherThreadRunsOnTheMainThread) {
  ManualMainQueue queue;
  std::atomic<bool> worker_is_main{true};
  std::atomic<bool> ran_on_main{false};
  std::thread worker([&] {
    worker_is_main = queue.is_main_thread();
    queue.post([&] { ran_on_main = queue.is_main_thread(); });
  });
  worker.join();
  EXPECT_FALSE(worker_is_main.load());
  EXPECT_FALSE(ran_on_main.load());  // nothing runs before the main thread pumps
  EXPECT_EQ(queue.pump(), 1u);
  EXPECT_TRUE(ran_on_main.load());
}

}  // namespace
}  // namespace zorvik::platform
