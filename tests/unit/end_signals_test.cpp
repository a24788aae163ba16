// The end signals taken over by the process. Each case runs in a child
// process of its own (a death test): taking the signals over changes the
// whole process, and the cases end it.
#include "platform/end_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/main_queue.hpp"

namespace zorvik::platform {
namespace {

using namespace std::chrono_literals;

// Runs what `queue` was given until `done` holds, for a few seconds at most;
// the process is then ended with 99, which no case expects.
template <class Done>
void pump_until(ManualMainQueue& queue, Done done) {
  for (int turn = 0; turn < 500 && !done(); ++turn) {
    queue.pump();
    std::this_thread::sleep_for(10ms);
  }
  if (!done()) std::_Exit(99);
}

void signal_self(int number) { ::kill(::getpid(), number); }

class EndSignals : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The signals one event sends (a session stopped by systemd: SIGTERM then
// SIGHUP; a terminal window closed: SIGHUP twice), back to back, ask for the
// end once and never end the process; Ctrl+C pressed again does.
TEST_F(EndSignals, SignalsOfOneEventAskForTheEndOnceOnlyASecondInterruptEndsAtOnce) {
  struct Case {
    std::vector<int> sent;  // back to back, as one event sends them
    bool interrupt_after;   // then Ctrl+C, pressed a moment later: the process ends by it
  };
  const Case cases[] = {
      {{SIGTERM}, false},
      {{SIGHUP}, false},
      {{SIGINT}, false},
      {{SIGTERM, SIGHUP}, false},
      {{SIGHUP, SIGHUP}, false},
      {{SIGTERM, SIGTERM, SIGHUP}, false},
      {{SIGTERM, SIGINT}, false},
      {{SIGINT, SIGHUP, SIGTERM}, false},
      {{SIGINT}, true},
      {{SIGTERM, SIGHUP, SIGINT}, true},
  };
  for (const auto& c : cases) {
    const auto run = [&c] {
      for (int number : {SIGTERM, SIGINT, SIGHUP}) ::signal(number, SIG_DFL);
      if (!take_end_signals()) std::_Exit(98);
      ManualMainQueue queue;
      int asked = 0;
      on_end_signal(queue, [&asked] { ++asked; });
      for (int number : c.sent) signal_self(number);
      pump_until(queue, [&asked] { return asked > 0; });
      std::this_thread::sleep_for(300ms);  // every signal handled
      queue.pump();
      std::fprintf(stderr, "the end asked %d time(s)\n", asked);
      if (c.interrupt_after) {
        signal_self(SIGINT);
        std::this_thread::sleep_for(5s);
      }
      std::_Exit(asked == 1 ? 0 : 97);
    };
    std::string sent;
    for (int number : c.sent) sent += std::string(" ") + strsignal(number);
    if (c.interrupt_after) {
      EXPECT_EXIT(run(), testing::KilledBySignal(SIGINT), "the end asked 1 time") << sent << ", then Ctrl+C";
    } else {
      EXPECT_EXIT(run(), testing::ExitedWithCode(0), "the end asked 1 time") << sent;
    }
  }
}

TEST_F(EndSignals, BeforeTheLoopRunsASignalEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        if (!take_end_signals()) std::_Exit(98);
        signal_self(SIGTERM);
        std::this_thread::sleep_for(5s);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST_F(EndSignals, OnceTheEndIsUnderWaySignalsOnlyCountButASecondInterrupt) {
  EXPECT_EXIT(
      {
        if (!take_end_signals()) std::_Exit(98);
        ManualMainQueue queue;
        bool asked = false;
        on_end_signal(queue, [&asked] { asked = true; });
        end_signal_ends_under_way();
        for (int number : {SIGTERM, SIGHUP, SIGTERM, SIGINT}) signal_self(number);
        std::this_thread::sleep_for(300ms);
        queue.pump();
        std::fprintf(stderr, "still running, asked %d\n", asked ? 1 : 0);
        signal_self(SIGINT);
        std::this_thread::sleep_for(5s);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "still running, asked 0");
}

TEST_F(EndSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        if (!take_end_signals()) std::_Exit(98);
        ManualMainQueue queue;
        bool asked = false;
        on_end_signal(queue, [&asked] { asked = true; });
        signal_self(SIGHUP);
        signal_self(SIGHUP);
        std::this_thread::sleep_for(300ms);
        queue.pump();
        std::_Exit(asked ? 1 : 3);
      },
      testing::ExitedWithCode(3), "");
}

// A thread made before the signals were taken over (as libraries make them
// when they are loaded) does not block them; a signal it takes is still
// handed on, and never ends the process by its default.
TEST_F(EndSignals, AThreadMadeBeforeDoesNotLetASignalEndTheProcess) {
  EXPECT_EXIT(
      {
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        std::thread early([] { std::this_thread::sleep_for(10s); });
        early.detach();
        if (!take_end_signals()) std::_Exit(98);
        ManualMainQueue queue;
        bool asked = false;
        on_end_signal(queue, [&asked] { asked = true; });
        signal_self(SIGTERM);
        pump_until(queue, [&asked] { return asked; });
        std::_Exit(4);
      },
      testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace zorvik::platform
