"""The time a person waits for the program to end, in the real program with
200 dossiers kept sealed on the device: from the end's request (Ctrl+Q, the
window's close button, the application's own end, SIGTERM, and a terminal's
SIGINT and SIGHUP to its whole job) to the process's end, once
on a page at rest and once 0 to 10 ms after a character was typed into a
dossier's notes, when the page still has the write of that character to hand
over. Beside them, the bound a page that does not answer may hold a window.
Run it through bench/quit-bench.sh."""

import os
import random
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import END_SIGNALS, TestShell, start_keyring  # noqa: E402
from page_scripts import FOCUS_NOTES  # noqa: E402
from seeding import SEALED, seed_dossiers  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "10"))
DOSSIERS = 200
BOUND_MS = 1000  # platform/shell/page_storage_settle.hpp
HAND_OVER_MS = BOUND_MS * 3 // 5  # the page's share of it
ENDS = ("Ctrl+Q", "close button", "application end", *END_SIGNALS)


def one_end(home, how, typed):
    shell = TestShell(home=home, job=how in END_SIGNALS)
    try:
        shell.page_started()
        shell.wait_for("return document.querySelectorAll('.sidebar__dossier').length === %d"
                       " && !!document.querySelector('.zv-item');" % DOSSIERS, timeout=60)
        if shell.run(FOCUS_NOTES + "return document.activeElement === field;").get("value") is not True:
            raise RuntimeError("the notes did not open")
        if typed:
            shell.call("key", key="x")
            time.sleep(random.uniform(0, 0.010))
        else:
            time.sleep(1.0)  # the page at rest
        status, took = shell.end(how)
        if status != 0:
            raise RuntimeError(f"the {how} ended with status {status}")
        return took * 1000
    finally:
        shell.quit()


def main():
    home = tempfile.mkdtemp(prefix="zorvik-bench-quit-")
    try:
        start_keyring(home)
        answer, _ = seed_dossiers(home, DOSSIERS, repeat=40)
        if answer.get("value") != SEALED:
            raise RuntimeError(f"seeding failed: {answer}")
        print(f"from the end's request to the process's end, {DOSSIERS} sealed dossiers, {ROUNDS} rounds each;"
              f" a page that does not answer is waited for at most {BOUND_MS} ms"
              f" ({HAND_OVER_MS} ms for its hand-over, the rest for the storage's round trip)", flush=True)
        print(f"{'end':<16} {'page':<22} {'median':>8} {'longest':>8}")
        for how in ENDS:
            for typed in (False, True):
                times = [one_end(home, how, typed) for _ in range(ROUNDS)]
                page = "0-10 ms after a key" if typed else "at rest"
                print(f"{how:<16} {page:<22} {statistics.median(times):>6.0f} ms {max(times):>5.0f} ms", flush=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
