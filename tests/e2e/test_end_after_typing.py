"""A character typed just before the program ends is there at the next start.

With 200 dossiers kept sealed on the device, one character is typed into the
first dossier's notes with a real key press, and the program is ended 0 to
10 ms later, ROUNDS times by each END: Ctrl+Q, the window's close button, the
application's own end, SIGTERM (as `kill` sends it), SIGINT and SIGHUP (as a
terminal sends them to its whole job: Ctrl+C, the terminal closing), and
SIGTERM then at once SIGHUP to the whole job (as systemd ends a login
session: reboot, power-off, `loginctl terminate-session`). The page
takes the change at once but stores it only after its write lock and the
sealing of the whole workspace, long after the end has begun; the end must
first have the page hand that write over. After each restart the note holds
the character, and every end's status is 0. Prints how many were lost and the
median time from the end's request to the process's end.
Usage: test_end_after_typing.py [ROUNDS [END...]]   (20 rounds of every end by default)"""

import random
import statistics
import string
import sys
import time

from harness import END_SIGNALS, Checks, TestShell
from pointer import keys_over
from seeding import focus_notes, sealed_home, stored_note

DOSSIERS = 200
ENDS = ("Ctrl+Q", "close button", "application end", *END_SIGNALS)


def main(rounds, ends):
    checks = Checks("end_after_typing")
    home = sealed_home(checks, "end-after-typing", DOSSIERS)

    lost = {how: [] for how in ends}
    took = {how: [] for how in ends}
    shell = TestShell(home=home)
    note = stored_note(shell, DOSSIERS)
    for how in ends:
        for round_ in range(rounds):
            if how in END_SIGNALS and not shell.job:
                # A terminal's job from its start, so that its signal reaches every process it started.
                shell.quit()
                shell = TestShell(home=home, job=True)
                note = stored_note(shell, DOSSIERS)
            character = string.ascii_lowercase[round_ % 26]
            focus_notes(shell, note)
            keys_over(shell.proc.pid, character)
            time.sleep(random.uniform(0, 0.010))
            status, seconds = shell.end(how)
            checks.equal(status, 0, f"{how}, round {round_ + 1}: the program ends normally")
            took[how].append(seconds)
            shell.quit()
            shell = TestShell(home=home, job=how in END_SIGNALS)
            after = stored_note(shell, DOSSIERS)
            if after != note + character:
                lost[how].append(round_ + 1)
                checks.equal(after, note, f"{how}, round {round_ + 1}: without the character, the note before")
            note = after
    checks.equal(shell.quit(), 0, "the last run ends normally")

    for how in ends:
        print(f"{how}: {len(lost[how])} of {rounds} characters lost (rounds {lost[how]}); "
              f"median end {statistics.median(took[how]) * 1000:.0f} ms, longest {max(took[how]) * 1000:.0f} ms",
              flush=True)
        checks.equal(lost[how], [], f"{how}: every character typed just before the end is kept")
    checks.finish()


if __name__ == "__main__":
    chosen = tuple(sys.argv[2:]) or ENDS
    if any(how not in ENDS for how in chosen):
        sys.exit(__doc__)
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 20, chosen)
