"""How the program ends when it is asked from outside, with 200 dossiers kept
sealed on the device.

- A page that takes the end's request and never answers: SIGTERM still ends
  the program with status 0 once the page's share of the bound has passed,
  and the storage round trip that follows keeps a value the page wrote just
  before; SIGHUP right after SIGTERM (one event's signals, as systemd sends
  them at a session's end) while the program waits for that page only
  counts, and the program still ends normally; a second Ctrl+C (SIGINT) ends
  it at once, by the signal.
- Started as `nohup` does (SIGHUP ignored), the program and its page outlive
  the terminal's hang-up to its whole job, and end normally afterwards.
- The desktop's session manager (a stand-in for GNOME's on the run's bus,
  tests/e2e/session_manager.py), to which the program registers: a character
  typed with a real key into a note 0 to 10 ms before the session ends is
  there at the next start, and the end's status is 0, ROUNDS times each for
  a logout (QueryEndSession, then EndSession once the program answered), an
  EndSession alone and a Stop.
Usage: test_end_signals.py [ROUNDS]   (1 by default)"""

import json
import os
import queue
import random
import signal
import string
import subprocess
import sys
import threading
import time

from harness import WAIT, Checks, ShellError, TestShell, start_keyring, wait_until
from pointer import keys_over
from seeding import focus_notes, sealed_home, stored_note

DOSSIERS = 200
APPLICATION_ID = "fr.ulvozorvik.zudor"

# In the page's world, ahead of the page's own answer: the end's request is noted, a value is
# written to the page's storage, and the request is taken and never answered.
HOLD_THE_END = """
window.__endRequests = 0;
window.addEventListener('zorvik:finish-writes', (event) => {
  window.__endRequests += 1;
  localStorage.setItem('zorvik.e2e.held', 'écrit avant la fin');
  event.stopImmediatePropagation();
  event.preventDefault();
}, {capture: true});
return true;
"""


def held_page(checks, home):
    shell = TestShell(home=home, job=True)
    shell.page_started()
    checks.equal(shell.eval(HOLD_THE_END), True, "the page holds the end's request")
    status, took = shell.end("SIGTERM")
    print(f"SIGTERM with a page that never answers: {took * 1000:.0f} ms", flush=True)
    checks.equal(status, 0, "a page that never answers: SIGTERM still ends the program normally")
    shell.quit()

    shell = TestShell(home=home, job=True)
    shell.page_started()
    checks.equal(shell.eval("return localStorage.getItem('zorvik.e2e.held')"), "écrit avant la fin",
                 "the storage round trip ran after the page's share: what the page wrote is kept")
    checks.equal(shell.eval(HOLD_THE_END), True, "the page holds the end's request again")
    # One event's signals (systemd's SIGTERM then SIGHUP at a session's end) while the program
    # waits for that page: the end runs within its bound as for one.
    status, took = signalled_while_held(shell, signal.SIGTERM, signal.SIGHUP)
    print(f"SIGTERM then SIGHUP with a page that never answers: {took * 1000:.0f} ms", flush=True)
    checks.equal(status, 0, "SIGHUP after SIGTERM during the wait only counts: the program ends normally")
    shell.quit()

    # Ctrl+C pressed twice: a person insisting; the second ends the program at once, by it.
    shell = TestShell(home=home, job=True)
    shell.page_started()
    checks.equal(shell.eval(HOLD_THE_END), True, "the page holds the end's request once more")
    status, _ = signalled_while_held(shell, signal.SIGINT, signal.SIGINT)
    checks.equal(status, -signal.SIGINT, "a second Ctrl+C during the wait ends the program at once, by the signal")
    shell.quit()


def signalled_while_held(shell, first, second):
    """Sends FIRST to the job of SHELL (whose page holds the end's request), and SECOND once its
    page was asked for its writes; answers the exit status (None when it did not end) and the
    time from the first signal to the end."""
    started = time.monotonic()
    os.killpg(shell.proc.pid, first)
    wait_until(lambda: shell.eval("return window.__endRequests === 1"), "the page to be asked for its writes")
    os.killpg(shell.proc.pid, second)
    try:
        status = shell.proc.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        status = None
    return status, time.monotonic() - started


def nohup(checks, home):
    shell = TestShell(home=home, job=True, ignoring=("HUP",))
    shell.page_started()
    os.killpg(shell.proc.pid, signal.SIGHUP)
    time.sleep(1.0)
    checks.equal(shell.proc.poll(), None, "started with SIGHUP ignored, the program outlives a hang-up")
    checks.equal(shell.eval("return 6 * 7"), 42, "and so does its page")
    checks.equal(shell.end("application end")[0], 0, "and it ends normally afterwards")
    shell.quit()


class SessionManager:
    """The stand-in session manager, with what it printed."""

    def __init__(self):
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen([sys.executable, "-u", os.path.join(here, "session_manager.py")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()
        self.wait_for("ready")

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def wait_for(self, key, value=None):
        """The next thing said under KEY (with VALUE, when given); what comes before goes."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                said = self.lines.get(timeout=max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                break
            if key in said and value in (None, said[key]):
                return said[key]
        raise ShellError(f"the session manager did not say {key!r} {value or ''}")

    def tell(self, order):
        self.proc.stdin.write(order + "\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=WAIT)


SESSION_ENDS = {
    # gnome-session at logout: the query, and once every client answered, the end.
    "logout": ("query", "end"),
    "EndSession": ("end",),
    "Stop": ("stop",),
}


def session_end(checks, home, rounds):
    manager = SessionManager()
    lost = {how: [] for how in SESSION_ENDS}
    try:
        for how, orders in SESSION_ENDS.items():
            for round_ in range(rounds):
                shell = TestShell(home=home)
                manager.wait_for("registered", APPLICATION_ID)  # the program is one of the session's clients
                note = stored_note(shell, DOSSIERS)
                focus_notes(shell, note)
                character = string.ascii_lowercase[round_ % 26]
                keys_over(shell.proc.pid, character)
                time.sleep(random.uniform(0, 0.010))
                for order in orders:
                    manager.tell(order)
                    if order == "query":
                        checks.equal(manager.wait_for("response"), [True, ""], f"{how}: the program may end")
                try:
                    status = shell.proc.wait(timeout=WAIT)
                except subprocess.TimeoutExpired:
                    status = None
                checks.equal(status, 0, f"{how}, round {round_ + 1}: the program ends normally")
                shell.quit()
                shell = TestShell(home=home)
                manager.wait_for("registered", APPLICATION_ID)
                after = stored_note(shell, DOSSIERS)
                if after != note + character:
                    lost[how].append(round_ + 1)
                    checks.equal(after, note, f"{how}, round {round_ + 1}: without the character, the note before")
                checks.equal(shell.quit(), 0, "the run that reads the note ends normally")
    finally:
        manager.close()
    for how in SESSION_ENDS:
        print(f"session manager's {how}: {len(lost[how])} of {rounds} characters lost", flush=True)
        checks.equal(lost[how], [], f"{how}: every character typed just before the session's end is kept")


class PrivateBus:
    """A session bus of the scenario's own, with a keyring on it for HOME, made the bus of what
    the scenario starts from now on until it is ended."""

    def __init__(self, home):
        self.home = home
        self.before = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        started = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                                 capture_output=True, text=True, check=True, timeout=WAIT)
        address, pid = started.stdout.split()[:2]
        self.pid = int(pid)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        start_keyring(home)

    def end(self):
        """The bus daemon killed, as a session's bus goes; its keyring, which outlives it, too."""
        os.kill(self.pid, signal.SIGKILL)
        self.close()

    def close(self):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.before
        for pid in keyrings_of(self.home):
            os.kill(pid, signal.SIGKILL)
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass


def keyrings_of(home):
    """The keyring daemons running for HOME."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as f:
                if not f.read().startswith("gnome-keyring"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={home}".encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


def bus_gone(checks, home, rounds):
    """The session bus ends under the program, a character typed just before: the program ends
    within its bound, normally, and the character is there at the next start (on a new bus)."""
    for pid in keyrings_of(home):
        os.kill(pid, signal.SIGKILL)
    lost, took = [], []
    for round_ in range(rounds):
        bus = PrivateBus(home)
        try:
            shell = TestShell(home=home)
            note = stored_note(shell, DOSSIERS)
            focus_notes(shell, note)
            character = string.ascii_lowercase[round_ % 26]
            keys_over(shell.proc.pid, character)
            time.sleep(random.uniform(0, 0.010))
            started = time.monotonic()
            bus.end()
            try:
                status = shell.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                status = None
            took.append(time.monotonic() - started)
            checks.equal(status, 0, f"bus gone, round {round_ + 1}: the program ends normally")
            shell.quit()
        finally:
            bus.close()
        bus = PrivateBus(home)
        try:
            shell = TestShell(home=home)
            after = stored_note(shell, DOSSIERS)
            checks.equal(shell.quit(), 0, "the run that reads the note ends normally")
        finally:
            bus.close()
        if after != note + character:
            lost.append(round_ + 1)
            checks.equal(after, note, f"bus gone, round {round_ + 1}: without the character, the note before")
    print(f"session bus gone: {len(lost)} of {rounds} characters lost; end after"
          f" {', '.join(f'{seconds * 1000:.0f}' for seconds in took)} ms", flush=True)
    checks.equal(lost, [], "every character typed just before the bus went is kept")
    checks.check(max(took) < 1.5, f"the program ends within its bound once the bus is gone: {max(took):.2f} s")


def main(rounds):
    checks = Checks("end_signals")
    home = sealed_home(checks, "end-signals", DOSSIERS)
    held_page(checks, home)
    nohup(checks, home)
    session_end(checks, home, rounds)
    bus_gone(checks, home, rounds)
    checks.finish()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
