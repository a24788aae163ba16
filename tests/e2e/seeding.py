"""A run of the program that stores sealed dossiers in HOME's workspace through the
page's protected storage, as the page itself stores it, and ends: the start of the
scenarios, drills and benchmarks that need a workspace already on the device."""

import tempfile

from harness import ShellError, TestShell, start_keyring
from page_scripts import FOCUS_NOTES, SEED_DOSSIERS, STORED_WORKSPACE

# The seeding script's answer once every dossier was written and read back sealed.
SEALED = {"written": True, "protection": None}


def seed_dossiers(home, count, repeat=1, end="\n", timeout=120):
    """Stores `count` dossiers, each note `repeat` times its line ending in `end`; answers
    the script's outcome and the run's exit status (the run is ended even when the
    page did not start)."""
    shell = TestShell(home=home)
    try:
        shell.page_started()
        seeded = shell.run(SEED_DOSSIERS, timeout=timeout, count=count, repeat=repeat, end=end)
    finally:
        status = shell.quit()
    return seeded, status


def stored_workspace(shell, count):
    """The workspace as stored (page_scripts.STORED_WORKSPACE: the first dossier's note and a
    digest of everything else), once the page has started and shows the `count` dossiers it
    keeps sealed, whole and with no protection message."""
    shell.page_started()
    shell.wait_for("return document.querySelectorAll('.sidebar__dossier').length === %d"
                   " && !!document.querySelector('.zv-item');" % count, timeout=60)
    outcome = shell.run(STORED_WORKSPACE, timeout=60)
    if not outcome.get("ok") or outcome["value"]["warnings"] or outcome["value"]["count"] != count:
        raise ShellError(f"the stored workspace is not as written: {outcome}")
    return outcome["value"]


def stored_note(shell, count):
    """The first dossier's note as stored, as stored_workspace finds it."""
    return stored_workspace(shell, count)["note"]


def focus_notes(shell, note):
    """Opens the first dossier's notes with the caret at their end, as a person about to type
    there, and checks they hold `note`."""
    focused = shell.run(FOCUS_NOTES + "return document.activeElement === field && field.value;")
    if focused.get("value") != note:
        raise ShellError(f"the notes are not open with the stored note: {focused}")


def sealed_home(checks, name, count, repeat=40):
    """A new home with its keyring open and `count` dossiers kept sealed in its workspace (the
    seeding's outcome checked by `checks`), for the scenarios that end and start the program
    again on it."""
    home = tempfile.mkdtemp(prefix=f"zorvik-{name}-")
    start_keyring(home)
    seeded, status = seed_dossiers(home, count, repeat=repeat)
    checks.equal(seeded.get("value"), SEALED, f"{count} dossiers kept sealed")
    checks.equal(status, 0, "the seeding run ends normally")
    return home
