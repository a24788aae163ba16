// ZHRegistry across threads: the driver's wait (lock released while it waits
// on its entry's wake), cancel and close from other threads, the abandoned
// request finished by a utility job, and the clock read under the lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancelable_task.hpp"
#include "platform/clock.hpp"
#include "transport/wake_semaphore.hpp"
#include "tests/fakes/request_ids.hpp"
#include "transport/zh_registry.hpp"

namespace zorvik::transport {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test gets its request ids from this helper, so distinct values of n must give distinct ids;
// the tests below admit id(1) to id(4) side by side and expect every one to succeed.
std::string id(unsigned n) { return zorvik::testing::nth_request_id(n); }

// The count is atomic because cancel runs on whichever thread cancels or closes the registry,
// while the test thread reads it afterwards.
class FakeTask final : public platform::CancelableTask {
 public:
  std::atomic<int> cancels{0};
  void cancel() noexcept override { ++cancels; }
};

// Navigation to the root page, then the start and finish of its load, are the steps that make the
// registry active; admission is refused before that. ASSERT_TRUE in a void helper returns from the
// helper only, not from the test.
void make_active(ZHRegistry& registry) {
  auto guard = registry.lock();
  ASSERT_TRUE(registry.navigation(guard, true));
  registry.page(guard, true, true);
  registry.page(guard, false, true);
}

// The driver's wait for its exchange: answers how it ended.
enum class End { done, stopped };
// The guard is passed by reference because wait_wake gives up the lock while it waits and takes it
// again before returning. Each turn takes a fresh clock reading for valid, so a cancel, a close or
// a deadline stops the loop within one 50 ms turn even if no wake arrives. The loop ends as done
// only when the entry finished without failing.
End drive(ZHRegistry& registry, const std::shared_ptr<ZHEntry>& entry, ZHRegistry::Guard& guard) {
  while (!entry->done && !entry->failed && registry.valid(guard, *entry, registry.now(guard))) {
    registry.wait_wake(guard, *entry, 50ms);
  }
  return entry->done && !entry->failed ? End::done : End::stopped;
}

// The driver waits through several 50 ms turns before the main thread cancels. The test expects
// the wait to end well under a second after the cancel, and the fake task to have been cancelled
// exactly once.
TEST(RegistryThreads, CancelFromAnotherThreadEndsTheWaitAtOnce) {
  ZHRegistry registry(platform::system_clock());
  make_active(registry);
  std::atomic<bool> waiting{false};
  auto task = std::make_shared<FakeTask>();
  Clock::duration waited{};
  std::thread driver([&] {
    auto guard = registry.lock();
    const auto now = registry.now(guard);
    const auto entry = registry.admit(guard, id(1), 30000, now.wall + 30000, now);
    ASSERT_TRUE(entry);
    entry->task = task;
    // The flag is raised only after admission. Otherwise the cancel could arrive first and store a
    // tombstone for an unknown id, not stop a live request.
    waiting = true;
    const auto start = Clock::now();
    EXPECT_EQ(drive(registry, entry, guard), End::stopped);
    waited = Clock::now() - start;
    EXPECT_TRUE(entry->cancelled);
  });
  while (!waiting) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(120ms);  // a few turns of the 50 ms wait
  const auto cancelled_at = Clock::now();
  {
    // The cancel is not held up by the driver: the lock is free while it waits.
    auto guard = registry.lock();
    EXPECT_TRUE(registry.cancel(guard, id(1), registry.now(guard)));
  }
  driver.join();
  EXPECT_LT(Clock::now() - cancelled_at, 1s);
  // The cancel comes at least 120 ms after the driver started, so a wait shorter than 100 ms would
  // mean drive returned before it was cancelled.
  EXPECT_GE(waited, 100ms);
  EXPECT_EQ(task->cancels, 1);
}

// Four drivers fill the in-flight limit with 120 s requests, so only the close can end their waits
// in time.
TEST(RegistryThreads, CloseEndsEveryWaitingDriver) {
  ZHRegistry registry(platform::system_clock());
  make_active(registry);
  std::atomic<int> admitted{0};
  std::atomic<int> stopped{0};
  std::vector<std::thread> drivers;
  for (unsigned n = 1; n <= 4; ++n) {
    drivers.emplace_back([&, n] {
      auto guard = registry.lock();
      const auto now = registry.now(guard);
      const auto entry = registry.admit(guard, id(n), 120000, now.wall + 120000, now);
      ASSERT_TRUE(entry);
      ++admitted;
      if (drive(registry, entry, guard) == End::stopped) ++stopped;
    });
  }
  while (admitted < 4) std::this_thread::sleep_for(1ms);
  {
    auto guard = registry.lock();
    const auto now = registry.now(guard);
    EXPECT_FALSE(registry.admit(guard, id(5), 120000, now.wall + 120000, now));  // the fifth
  }
  const auto closed_at = Clock::now();
  {
    auto guard = registry.lock();
    registry.close(guard);
  }
  for (auto& t : drivers) t.join();
  // Any driver left waiting for its 120 s timeout would break this bound.
  EXPECT_LT(Clock::now() - closed_at, 1s);
  EXPECT_EQ(stopped, 4);
}

// The exchange thread completes the entry the way the transport does: result fields, done, a wake
// signal and a broadcast, all under the lock.
TEST(RegistryThreads, CompletionFromTheExchangeThreadThenTwoPhaseRelease) {
  ZHRegistry registry(platform::system_clock());
  make_active(registry);
  std::shared_ptr<ZHEntry> entry;
  {
    auto guard = registry.lock();
    const auto now = registry.now(guard);
    entry = registry.admit(guard, id(1), 30000, now.wall + 30000, now);
    ASSERT_TRUE(entry);
  }
  std::thread exchange([&] {
    std::this_thread::sleep_for(30ms);
    auto guard = registry.lock();
    entry->bytes = "{\"ok\":true}";
    entry->status = 200;
    entry->done = true;
    entry->wake.release();
    registry.condition().notify_all();
  });
  auto guard = registry.lock();
  EXPECT_EQ(drive(registry, entry, guard), End::done);
  EXPECT_EQ(entry->bytes, "{\"ok\":true}");
  // A release needs a done, ready, unfailed entry that is no longer in flight, so ready is set
  // before finish ends the flight.
  entry->ready = true;
  registry.finish(guard, *entry, registry.now(guard).mono);
  EXPECT_TRUE(registry.release(guard, id(1), false));
  // The guard is dropped across the join so this thread holds no lock while it blocks on the
  // exchange thread. It is taken again for the consuming release.
  guard.unlock();
  exchange.join();
  guard.lock();
  EXPECT_TRUE(registry.release(guard, id(1), true));
  EXPECT_FALSE(registry.release(guard, id(1), true));
}

TEST(RegistryThreads, AbandonedRequestStaysInFlightUntilItsTaskCompletes) {
  ZHRegistry registry(platform::system_clock());
  make_active(registry);
  std::shared_ptr<ZHEntry> entry;
  {
    auto guard = registry.lock();
    const auto now = registry.now(guard);
    entry = registry.admit(guard, id(1), 30000, now.wall + 30000, now);
    ASSERT_TRUE(entry);
    // A cancel of a live entry returns true and marks it cancelled. The drive below then fails its
    // first validity check without waiting.
    ASSERT_TRUE(registry.cancel(guard, id(1), registry.now(guard)));
    // The driver gives up: the entry is not done, so a utility job finishes it.
    EXPECT_EQ(drive(registry, entry, guard), End::stopped);
  }
  std::atomic<bool> finished{false};
  std::thread utility([&] {
    auto guard = registry.lock();
    while (!entry->done) registry.wait_wake(guard, *entry);  // no time limit
    // finish ends the flight even though the entry failed. That is what frees the in-flight slot.
    registry.finish(guard, *entry, registry.now(guard).mono);
    finished = true;
  });
  std::this_thread::sleep_for(60ms);
  {
    auto guard = registry.lock();
    EXPECT_EQ(registry.in_flight(guard), 1u);  // still counts against the four
    EXPECT_FALSE(finished);
  }
  {
    auto guard = registry.lock();  // the cancelled task reports completion at last
    entry->done = true;
    entry->failed = true;
    entry->wake.release();
    registry.condition().notify_all();
  }
  utility.join();
  auto guard = registry.lock();
  EXPECT_TRUE(finished);
  EXPECT_EQ(registry.in_flight(guard), 0u);
  // The entry failed, so release refuses it even though it is no longer in flight.
  EXPECT_FALSE(registry.release(guard, id(1), false));
}

TEST(RegistryThreads, ClocksReadUnderTheLockNeverGoBackwards) {
  // Readings taken after the lock reach the registry in order; readings taken
  // before it could arrive out of order and close the registry.
  ZHRegistry registry(platform::system_clock());
  make_active(registry);
  std::atomic<unsigned> next{1};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Eight threads make 400 attempts each. Every attempt uses a new id from the shared counter,
    // so no admission is refused as a duplicate. Refusals come only from the limits checked below.
    threads.emplace_back([&] {
      for (int i = 0; i < 400; ++i) {
        // The counter is read before the lock, but n only names the id; the clock readings are
        // still taken under the lock.
        const unsigned n = next++;
        auto guard = registry.lock();
        const auto now = registry.now(guard);
        auto entry = registry.admit(guard, id(n), 1000, now.wall + 1000, now);
        EXPECT_LE(registry.in_flight(guard), ZHRegistry::kMaxInFlight);
        EXPECT_LE(registry.size(guard), ZHRegistry::kMaxEntries);
        if (entry) {
          // Nothing has released this entry's wake, so a zero time limit returns without a signal.
          registry.wait_wake(guard, *entry, 0ms);
          entry->done = true;
          entry->ready = (n % 2) == 0;
          // This reading is taken while the lock is held. A reading taken earlier could be older
          // than one another thread has already handed in. The registry treats that as a backward
          // clock and closes, which the checks after the joins would catch.
          registry.finish(guard, *entry, registry.now(guard).mono);
          registry.release(guard, id(n), true);
        } else {
          // Once tombstones fill the entry table, admissions fail and these cancels of unknown ids
          // are refused as well. Either outcome is allowed here.
          registry.cancel(guard, id(n), registry.now(guard));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  auto guard = registry.lock();
  EXPECT_FALSE(registry.closed(guard));
  EXPECT_TRUE(registry.active(guard));
  EXPECT_EQ(registry.in_flight(guard), 0u);
}

TEST(RegistryThreads, SharedIsMadeOnce) {
  std::vector<std::thread> threads;
  std::vector<ZHRegistry*> seen(8, nullptr);
  // Each thread writes only its own slot of the vector, so the threads never write the same
  // element.
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = &ZHShared(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

// The semaphore starts at zero, so the first timed acquire fails after 10 ms. Two releases allow
// exactly two acquires. The final acquire blocks until the other thread releases 20 ms later.
TEST(WakeSemaphore, CountsSignalsAndTimesOut) {
  WakeSemaphore wake;
  EXPECT_FALSE(wake.try_acquire_for(10ms));
  wake.release();
  wake.release();
  EXPECT_TRUE(wake.try_acquire_for(0ms));
  EXPECT_TRUE(wake.try_acquire());
  EXPECT_FALSE(wake.try_acquire());
  std::thread signaller([&] {
    std::this_thread::sleep_for(20ms);
    wake.release();
  });
  wake.acquire();
  signaller.join();
}

}  // namespace
}  // namespace zorvik::transport
