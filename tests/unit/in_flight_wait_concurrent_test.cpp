// The quit's wait for the work in flight, with a write of the session record
// under way over a slow keyring.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/in_flight_wait.hpp"
#include "tests/fakes/memory_keychain.hpp"
#include "vault/session_vault.hpp"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using testing::MemoryKeychain;

// The page stored a refresh token the service just rotated, and the person
// quits: the write takes three keyring calls, each slower than the whole
// wait for ordinary work, and still lands before the wait lets the process go.
TEST(InFlightWait, ARecordWriteUnderWayIsWaitedForPastTheWorkBound) {
  MemoryKeychain keychain;
  vault::SessionVault vault(keychain);
  ASSERT_TRUE(vault.write("old refresh token"));
  keychain.on_call([](MemoryKeychain::Op) { std::this_thread::sleep_for(150ms); });

  std::atomic<bool> written{false};
  std::thread writer([&] {
    EXPECT_TRUE(vault.write("rotated refresh token"));
    written = true;
  });
  for (int i = 0; i < 5000 && !vault.changing(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(vault.changing());

  platform::wait_for_work_in_flight({100ms, 10s}, [&] { return written.load(); }, [&] { return vault.changing(); },
                                    [] {});
  // What the next start finds, had the process ended as the wait returned.
  keychain.on_call({});
  const auto kept = vault.read();
  writer.join();
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(**kept, "rotated refresh token");
  EXPECT_FALSE(vault.changing());
}

// A change that never ends (a keyring call that ignores its bound) holds the
// quit no longer than the change's own bound; without one, the work bound
// alone counts. The main loop's pending work is run while waiting.
TEST(InFlightWait, EndsAtItsBoundsWhateverIsStillRunning) {
  for (const bool changing : {false, true}) {
    SCOPED_TRACE(changing ? "a change under way" : "no change");
    int pumped = 0;
    const bool ended = platform::wait_for_work_in_flight(
        {20ms, 200ms}, [] { return false; }, [&] { return changing; }, [&] { ++pumped; });
    EXPECT_FALSE(ended);
    EXPECT_GT(pumped, 0);
  }
}

}  // namespace
}  // namespace zorvik
