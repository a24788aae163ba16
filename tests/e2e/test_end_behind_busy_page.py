"""Keys typed while the page's main thread is busy reach the page before the end does.

The engine sends a page its key events one at a time, each once the page has answered the one
before: while the page is busy, the keys typed meanwhile wait in the program's own process. With
200 dossiers kept sealed on the device and the first dossier's notes open, the page is kept busy
in tasks of 40 ms back to back (as a page reading a long document was), the caret is moved to the
end of its line and one character typed with real keys, and 0 to 10 ms later the program is
ended: Ctrl+Q as a real key, or SIGTERM. The character waits behind the caret's move; the end's
request must not overtake it. In a third kind of round the program itself is held (stopped) while
the keys are typed and SIGTERM sent, and then let go: the keys wait unread on its display's
connection, behind other input, as the signal's end comes. After each restart the note holds the character, and every end's
status is 0. Prints how many characters were lost and the median time from the end's request to
the process's end.
Usage: test_end_behind_busy_page.py (ZORVIK_BUSY_PAGE_ROUNDS="Q,T,H": Q rounds ended by Ctrl+Q, T
by SIGTERM and H by SIGTERM to the held program, 10 each by default)."""

import os
import random
import signal
import statistics
import string
import time

from harness import Checks, TestShell, xdotool
from pointer import keys_over
from seeding import focus_notes, sealed_home, stored_note

DOSSIERS = 200
ENDS = ("Ctrl+Q", "SIGTERM", "SIGTERM to the held program")

# The page's main thread busy for three seconds, in tasks of 40 ms with a turn of the event
# loop between them.
BUSY = """
const until = performance.now() + 3000;
const task = () => {
  const end = performance.now() + 40;
  while (performance.now() < end) {}
  if (performance.now() < until) setTimeout(task, 0);
};
setTimeout(task, 0);
return true;
"""


def main():
    counts = dict(zip(ENDS, (int(n) for n in os.environ.get("ZORVIK_BUSY_PAGE_ROUNDS", "10,10,10").split(","))))
    checks = Checks("end_behind_busy_page")
    home = sealed_home(checks, "end-behind-busy-page", DOSSIERS)

    lost = {how: [] for how in ENDS}
    took = {how: [] for how in ENDS}
    shell = TestShell(home=home)
    note = stored_note(shell, DOSSIERS)
    for how in ENDS:
        for round_ in range(counts[how]):
            character = string.ascii_lowercase[round_ % 26]
            focus_notes(shell, note)
            # The pointer over the window: with no window manager, the keys go to the window under it.
            keys_over(shell.proc.pid, "End")
            if how == "SIGTERM to the held program":
                time.sleep(0.2)
                os.kill(shell.proc.pid, signal.SIGSTOP)
                # Other input first (the pointer's moves), then the keys, all unread while it is held.
                for step in range(1, 6):
                    xdotool("mousemove_relative", "--", str(step % 2 * 2 - 1), "0")
                xdotool("key", "--clearmodifiers", "End", character)
                started = time.monotonic()
                os.kill(shell.proc.pid, signal.SIGTERM)
                os.kill(shell.proc.pid, signal.SIGCONT)
            else:
                shell.eval(BUSY)
                time.sleep(0.2)
                xdotool("key", "--clearmodifiers", "End", character)
                time.sleep(random.uniform(0, 0.010))
                started = time.monotonic()
                if how == "Ctrl+Q":
                    xdotool("key", "--clearmodifiers", "ctrl+q")
                else:
                    os.kill(shell.proc.pid, signal.SIGTERM)
            status = shell.proc.wait(timeout=60)
            took[how].append(time.monotonic() - started)
            checks.equal(status, 0, f"{how}, round {round_ + 1}: the program ends normally")
            shell.quit()
            shell = TestShell(home=home)
            after = stored_note(shell, DOSSIERS)
            if after != note + character:
                lost[how].append(round_ + 1)
                checks.equal(after, note, f"{how}, round {round_ + 1}: without the character, the note before")
            note = after
    checks.equal(shell.quit(), 0, "the last run ends normally")

    for how in ENDS:
        if not took[how]:
            continue
        print(f"{how}, just after a character typed behind a busy page or program: {len(lost[how])} of {counts[how]}"
              f" characters lost (rounds {lost[how]}); median end {statistics.median(took[how]) * 1000:.0f} ms,"
              f" longest {max(took[how]) * 1000:.0f} ms", flush=True)
        checks.equal(lost[how], [], f"{how}: every character typed behind the busy page or program is kept")
    checks.finish()


if __name__ == "__main__":
    main()
