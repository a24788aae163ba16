"""A character typed just before the program ends is there at the next start.

With 200 dossiers kept sealed on the device, one character is typed into the
first dossier's notes with a real key press, and the program is ended 0 to
10 ms later: by Ctrl+Q, by the window's close button and by the application's
own end, ROUNDS times each. The page takes the change at once but stores it
only after its write lock and the sealing of the whole workspace, long after
the end has begun; the end must first have the page hand that write over.
After each restart the note holds the character. Prints how many were lost
and the median time from the end's request to the process's end.
Usage: test_end_after_typing.py [ROUNDS]   (20 by default)"""

import random
import statistics
import string
import sys
import tempfile
import time

from harness import Checks, ShellError, TestShell, start_keyring
from page_scripts import FOCUS_NOTES, STORED_WORKSPACE
from seeding import SEALED, seed_dossiers

DOSSIERS = 200
ENDS = ("Ctrl+Q", "close button", "application end")


def stored_note(shell):
    """The first dossier's note as stored, once the page shows the workspace."""
    shell.page_started()
    shell.wait_for("return document.querySelectorAll('.sidebar__dossier').length === %d"
                   " && !!document.querySelector('.zv-item');" % DOSSIERS, timeout=60)
    outcome = shell.run(STORED_WORKSPACE, timeout=60)
    if not outcome.get("ok") or outcome["value"]["warnings"] or outcome["value"]["count"] != DOSSIERS:
        raise ShellError(f"the stored workspace is not as written: {outcome}")
    return outcome["value"]["note"]


def main(rounds):
    checks = Checks("end_after_typing")
    home = tempfile.mkdtemp(prefix="zorvik-end-after-typing-")
    start_keyring(home)
    seeded, status = seed_dossiers(home, DOSSIERS, repeat=40)
    checks.equal(seeded.get("value"), SEALED, "200 dossiers kept sealed")
    checks.equal(status, 0, "the seeding run ends normally")

    lost = {how: [] for how in ENDS}
    took = {how: [] for how in ENDS}
    shell = TestShell(home=home)
    note = stored_note(shell)
    for how in ENDS:
        for round_ in range(rounds):
            character = string.ascii_lowercase[round_ % 26]
            focused = shell.run(FOCUS_NOTES + "return document.activeElement === field && field.value;")
            if focused.get("value") != note:
                raise ShellError(f"the notes are not open with the stored note: {focused}")
            shell.call("key", key=character)
            time.sleep(random.uniform(0, 0.010))
            status, seconds = shell.end(how)
            checks.equal(status, 0, f"{how}, round {round_ + 1}: the program ends normally")
            took[how].append(seconds)
            shell.quit()
            shell = TestShell(home=home)
            after = stored_note(shell)
            if after != note + character:
                lost[how].append(round_ + 1)
                checks.equal(after, note, f"{how}, round {round_ + 1}: without the character, the note before")
            note = after
    checks.equal(shell.quit(), 0, "the last run ends normally")

    for how in ENDS:
        print(f"{how}: {len(lost[how])} of {rounds} characters lost (rounds {lost[how]}); "
              f"median end {statistics.median(took[how]) * 1000:.0f} ms, longest {max(took[how]) * 1000:.0f} ms",
              flush=True)
        checks.equal(lost[how], [], f"{how}: every character typed just before the end is kept")
    checks.finish()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 20)
