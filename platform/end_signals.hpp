#pragma once
// The signals that ask a program to end: SIGTERM (what `kill` sends, and how a
// desktop session ends its programs), SIGINT (Ctrl+C in the terminal that
// started it) and SIGHUP (that terminal closing). Left to their default, each
// ends the process at once, before its pages have handed their last writes
// over to the storage. Here they are taken over for the whole process:
//
// - blocked in the initial thread before it makes any thread, so that every
//   thread made from then on, and every process those threads start without
//   clearing their mask (the web engine's own), has them blocked: a
//   terminal's Ctrl+C or hang-up reaches its whole job, and the engine's
//   processes must not end under the program while it hands its pages'
//   writes over (they end with it, as they always do);
// - caught by a handler in whichever thread does not block them (a thread a
//   library made as it was loaded, or a thread of their own), which passes
//   them to that thread. While the event loop runs, the first one asks for
//   the program's own end on the main queue; once the end is under way a
//   further SIGTERM or SIGHUP only counts (one event often sends two: a
//   session stopped by systemd sends SIGTERM then SIGHUP, a closing terminal
//   window SIGHUP twice), and the end runs within its bound. Only a second
//   SIGINT (Ctrl+C pressed twice: a person insisting) ends the process at
//   once, with that signal's own status, as does any signal before the loop
//   runs (nothing is open yet that could be lost).
//
// A signal that the process was started with ignored (`nohup`, a job started
// in the background of a shell) stays ignored.
//
//   platform::take_end_signals();                             // first thing
//   platform::on_end_signal(queue, [&app] { app.quit(); });  // while the loop runs
//   platform::end_signal_ends_under_way();                    // once the loop ended

#include <functional>

#include "platform/main_queue.hpp"

namespace zorvik::platform {

// Takes the three signals over (see above). Call once, in the initial thread
// before any other thread starts; later calls change nothing. False when the
// waiting thread cannot start: the signals then keep their default.
bool take_end_signals() noexcept;

// The first signal from now on runs `begin_end` once, on `queue`.
void on_end_signal(MainQueue& queue, std::function<void()> begin_end);

// The end is under way without the event loop: SIGTERM and SIGHUP only
// count, and a second SIGINT ends the process at once.
void end_signal_ends_under_way() noexcept;

}  // namespace zorvik::platform
