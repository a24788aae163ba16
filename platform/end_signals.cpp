#include "platform/end_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "common/immortal.hpp"

namespace zorvik::platform {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

enum class Phase {
  starting,  // no event loop yet: nothing to hand over, a signal ends the process
  running,   // the loop runs: the first signal asks for the program's own end
  ending,    // the end is under way: a first signal only counts
};

struct Watch {
  std::mutex mutex;
  bool taken = false;
  Phase phase = Phase::starting;
  MainQueue* queue = nullptr;
  std::function<void()> begin_end;
  bool end_asked = false;  // a signal has asked for the program's own end
  int interrupts = 0;      // SIGINTs received: Ctrl+C pressed
};

Watch& watch() {
  static Immortal<Watch> shared;
  return shared.get();
}

// Ends the process by the signal itself, as its default action would have,
// so that whoever started it learns how it ended.
[[noreturn]] void end_at_once(int number) noexcept {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(number, &default_action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, number);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(number);  // to this thread, which no longer blocks it
  ::_exit(128 + number);
}

// On the main queue: the handler as it stands now (the loop may have ended
// since the signal came).
void begin_end_on_main() {
  std::function<void()> begin_end;
  {
    const std::lock_guard lock(watch().mutex);
    if (watch().phase == Phase::running) begin_end = watch().begin_end;
  }
  if (begin_end) begin_end();
}

// One event often sends more than one signal: a session stopped by systemd
// sends SIGTERM and at once SIGHUP, a terminal window closing sends SIGHUP
// twice (its shell's, then the kernel's as the shell exits). Once the end is
// under way such signals only count. Only a person insists: Ctrl+C pressed a
// second time ends the process at once.
void on_signal(int number) noexcept {
  Watch& w = watch();
  std::unique_lock lock(w.mutex);
  // Before the loop runs nothing is open that could be lost.
  if (w.phase == Phase::starting) end_at_once(number);
  if (number == SIGINT && ++w.interrupts >= 2) end_at_once(number);
  if (w.end_asked || w.phase == Phase::ending) return;
  w.end_asked = true;
  if (w.queue != nullptr) {
    try {
      w.queue->post(begin_end_on_main);
      return;
    } catch (...) {
      // No memory to ask for the end: it comes at once.
    }
  }
  end_at_once(number);
}

// The handler's one way out: it may run in any thread that does not block
// the signal, and does nothing but pass the signal's number on.
int caught_write = -1;

extern "C" void on_caught(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const auto written = ::write(caught_write, &byte, 1);
  errno = saved;
}

void take_caught(int caught_read, sigset_t awaited) noexcept {
  // Threads made by libraries as they were loaded, before the mask, may take
  // a signal too; when none does, this one takes it.
  ::pthread_sigmask(SIG_UNBLOCK, &awaited, nullptr);
  for (;;) {
    unsigned char number = 0;
    const auto got = ::read(caught_read, &number, 1);
    if (got == 1) on_signal(number);  // else interrupted: read again
  }
}

}  // namespace

bool take_end_signals() noexcept {
  Watch& w = watch();
  const std::lock_guard lock(w.mutex);
  if (w.taken) return true;
  int caught[2];
  if (::pipe2(caught, O_CLOEXEC) != 0) return false;
  caught_write = caught[1];
  // Every one of them is blocked here, an ignored one included: the threads
  // made from now on inherit the mask, and so do the processes they start,
  // whose handlers are set back to the default. Only those not ignored are
  // caught.
  sigset_t blocked;
  sigset_t awaited;
  sigemptyset(&blocked);
  sigemptyset(&awaited);
  for (int number : kEndSignals) {
    sigaddset(&blocked, number);
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&awaited, number);
  }
  sigset_t before;
  if (::pthread_sigmask(SIG_BLOCK, &blocked, &before) != 0) return false;
  try {
    std::thread(take_caught, caught[0], awaited).detach();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  struct sigaction catching {};
  catching.sa_handler = on_caught;
  catching.sa_flags = SA_RESTART;
  sigfillset(&catching.sa_mask);
  for (int number : kEndSignals) {
    if (sigismember(&awaited, number) == 1) ::sigaction(number, &catching, nullptr);
  }
  w.taken = true;
  return true;
}

void on_end_signal(MainQueue& queue, std::function<void()> begin_end) {
  Watch& w = watch();
  const std::lock_guard lock(w.mutex);
  w.queue = &queue;
  w.begin_end = std::move(begin_end);
  w.phase = Phase::running;
}

void end_signal_ends_under_way() noexcept {
  Watch& w = watch();
  std::function<void()> dropped;
  {
    const std::lock_guard lock(w.mutex);
    w.phase = Phase::ending;
    w.queue = nullptr;
    dropped = std::exchange(w.begin_end, nullptr);
  }
}

}  // namespace zorvik::platform
