"""The program ended from a real terminal, as a person ends it there.

- program: with 200 dossiers kept sealed on the device, the production
  program is started from an interactive shell in a pseudo-terminal; one
  character is typed into the first dossier's notes with real keys (the
  notes opened with the pointer), and 0 to 10 ms later the terminal's window
  is closed: the shell sends SIGHUP to its job and exits, and the kernel
  sends SIGHUP to the job again. ROUNDS times: the end's status is 0 and,
  at the next start, the note holds the character.
- run: `./scripts/run.sh` typed into such a terminal with no display and no
  session bus, so that it starts its own virtual display, bus and keyring;
  the character is typed as above, then Ctrl+C is pressed in the terminal
  (ROUNDS times), or the terminal's window is closed (ROUNDS times). Each
  time the run's status is 0, the next start shows the character in the
  note, and 2 s after the end nothing of the run is left: no virtual
  display, bus, keyring or engine process.
Prints how many characters were lost and how each end went.
Usage: test_end_in_terminal.py program|run [ROUNDS]   (10 rounds by default)

The typing in a run's own display is done by this file started again in the
program's environment (its display and accessibility bus):
test_end_in_terminal.py type PID CHARACTER."""

import json
import os
import random
import string
import subprocess
import sys
import tempfile
import time

from harness import PRODUCT, WAIT, Checks, ShellError, TestShell, Unmet, wait_until
from pointer import Atspi, Program, accessible_env
from seeding import sealed_home, stored_note
from terminal import Adopted, Terminal, adopt_orphans, process_state

DOSSIERS = 200
# The notes in a dossier's list: "Notes" over the note's first line ("Ajouter des notes" when empty).
NOTES_ITEM = "Notes "
NOTES_FIELD = "Notes du dossier"
HERE = os.path.dirname(os.path.abspath(__file__))
# This checkout's run command, or another's (an earlier commit's, to compare).
RUN_COMMAND = os.environ.get("ZORVIK_RUN_COMMAND", os.path.join(HERE, "..", "..", "scripts", "run.sh"))


def first_use(program):
    """A new workspace made ready as a person makes it: the profile chosen, the work kept on the
    device, a first dossier made."""
    program.click("toggle button", "Avocat", what="the welcome's profiles")
    program.click("push button", "Cette session", what="the desktop's retention")
    keep = program.wait_for("the retention's choices", role="toggle button", contains="Sur cet appareil")
    program.click("toggle button", keep.name)
    program.key("Escape")
    program.wait_for("the work kept on the device", role="push button", name="Sur cet appareil")
    program.click("push button", "Nouveau dossier", what="the desktop's new dossier")
    program.click("entry", "Nom du dossier", what="the new dossier's name")
    for letter in "Bail":
        program.key(letter)
    program.click("push button", "Créer le dossier")


def type_into_notes(program, character):
    """As a person: opens the shown dossier's notes with the pointer (on a new workspace, made
    ready first), puts the caret at the end of the note, and types CHARACTER with a real key.
    Answers the note as the field showed it just before."""
    def notes_item():
        return [n for n in program.find("toggle button", contains=NOTES_ITEM) if n.name.startswith(NOTES_ITEM)]

    first = wait_until(lambda: (program.find("toggle button", "Avocat") or notes_item()
                                or Unmet("neither the welcome nor a dossier")), "the program's first screen")[0]
    if first.name == "Avocat":
        first_use(program)
    item = wait_until(notes_item, "the dossier's notes in its list")[0]
    program.click("toggle button", item.name)
    field = program.wait_for("the notes' field", role="entry", name=NOTES_FIELD)
    program.click("entry", NOTES_FIELD)
    program.key("ctrl+End")
    note = Atspi.Text.get_text(field.accessible, 0, Atspi.Text.get_character_count(field.accessible))
    program.key(character)
    return note


def ours(home):
    """The processes whose environment names HOME: everything a run on HOME started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={home}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/comm") as f:
                found.append(f.read().strip())
        except OSError:
            continue
    return sorted(found)


def program_in_terminal(checks, rounds):
    home = sealed_home(checks, "end-in-terminal", DOSSIERS)
    shell = TestShell(home=home)
    note = stored_note(shell, DOSSIERS)
    shell.quit()
    lost, statuses = [], []
    for round_ in range(rounds):
        character = string.ascii_lowercase[round_ % 26]
        terminal = Terminal(accessible_env(home))
        try:
            terminal.run(f"'{PRODUCT}'")
            pid = wait_until(lambda: terminal.job("zorvik"), "the program started from the terminal")
            process = Adopted(pid)
            program = Program.attached(home, process)
            shown = type_into_notes(program, character)
            checks.equal(shown, note, f"round {round_ + 1}: the note as stored")
            time.sleep(random.uniform(0, 0.010))
            terminal.close()
            status = process.wait()
        finally:
            terminal.kill()
        statuses.append(status)
        checks.equal(status, 0, f"terminal closed, round {round_ + 1}: the program ends normally")
        shell = TestShell(home=home)
        after = stored_note(shell, DOSSIERS)
        shell.quit()
        if after != note + character:
            lost.append(round_ + 1)
            checks.equal(after, note, f"round {round_ + 1}: without the character, the note before")
        note = after
    print(f"terminal closed: {len(lost)} of {rounds} characters lost (rounds {lost}); statuses {statuses}", flush=True)
    checks.equal(lost, [], "every character typed just before the terminal closed is kept")


def typed_in_run(pid, character):
    """Types CHARACTER into the notes of the program PID of a run, from this file started again
    in that program's environment (its display and buses); answers the note shown before, once
    the key is pressed."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        environment = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
    env = {key.decode(): value.decode() for key, value in environment.items()}
    driver = subprocess.Popen([sys.executable, "-u", os.path.abspath(__file__), "type", str(pid), character],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = driver.stdout.readline()
    if not line:
        driver.wait(timeout=WAIT)
        raise ShellError(f"the notes could not be typed into: {driver.stderr.read()[-3000:]}")
    return driver, json.loads(line)["note"]


def ended(pid):
    """Waits for the end of process PID, a terminal's job (its shell reads its status)."""
    wait_until(lambda: process_state(pid) in (None, "Z"), f"process {pid} to end")


def run_command_in_terminal(checks, rounds):
    home = tempfile.mkdtemp(prefix="zorvik-run-command-")
    env = {key: value for key, value in accessible_env(home).items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
    env.update(PS1="$ ", TERM="xterm")
    note, lost, outcomes = None, [], []
    ends = ["Ctrl+C"] * rounds + ["terminal closed"] * rounds + [None]
    for number, how in enumerate(ends, start=1):
        character = string.ascii_lowercase[number % 26]
        terminal = Terminal(env)
        try:
            terminal.run(f"'{RUN_COMMAND}'")
            run = wait_until(lambda: terminal.job("run.sh"), "the run command started")
            pid = wait_until(lambda: terminal.job("zorvik"), "the program started by the run command")
            driver, shown = typed_in_run(pid, character)
            if note is not None:
                if shown != note:
                    lost.append(number - 1)
                checks.equal(shown, note, f"after {ends[number - 2]}, round {number - 1}: the character is kept")
            if how is None:
                driver.wait(timeout=WAIT)
                terminal.ctrl_c()
                ended(run)
                break
            time.sleep(random.uniform(0, 0.010))
            if how == "Ctrl+C":
                terminal.ctrl_c()
                ended(run)
                # Asked at the prompt, as a person asks it.
                terminal.run("echo run-status=$?")
                status = int(terminal.wait_shown(r"run-status=(\d+)", "the run's status").group(1))
            else:
                process = Adopted(run)
                terminal.close()
                status = process.wait()
            driver.wait(timeout=WAIT)
            time.sleep(2.0)
            left = ours(home)
        finally:
            terminal.kill()
        # The interactive shell of a terminal still open is the person's own.
        left = [name for name in left if how == "terminal closed" or name != "bash"]
        outcomes.append((how, status, left))
        checks.equal(status, 0, f"{how}, round {number}: the run's status is the program's, 0")
        checks.equal(left, [], f"{how}, round {number}: nothing of the run is left 2 s after its end")
        note = shown + character
    for how in ("Ctrl+C", "terminal closed"):
        mine = [(status, left) for end, status, left in outcomes if end == how]
        print(f"run command, {how}: statuses {[status for status, _ in mine]},"
              f" left running 2 s later: {[left for _, left in mine if left] or 'nothing'}", flush=True)
    print(f"run command: {len(lost)} of {2 * rounds} characters lost (rounds {lost})", flush=True)
    checks.equal(lost, [], "every character typed just before the run's end is kept")


def main(part, rounds):
    adopt_orphans()
    checks = Checks(f"end_in_terminal_{part}")
    if part == "program":
        program_in_terminal(checks, rounds)
    else:
        run_command_in_terminal(checks, rounds)
    checks.finish()


def type_and_say(pid, character):
    program = Program.attached(os.environ.get("HOME", ""), Adopted(pid))
    note = type_into_notes(program, character)
    print(json.dumps({"note": note}), flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "type":
        type_and_say(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) >= 2 and sys.argv[1] in ("program", "run"):
        main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 10)
    else:
        sys.exit(__doc__)
