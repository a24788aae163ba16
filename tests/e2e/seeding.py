"""A run of the program that stores sealed dossiers in HOME's workspace through the
page's protected storage, as the page itself stores it, and ends: the start of the
scenarios, drills and benchmarks that need a workspace already on the device."""

from harness import TestShell
from page_scripts import SEED_DOSSIERS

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
