"""An end that comes while a long PDF is being added keeps what was typed just before it, and the
next start says which file was not added.

The production program, with 200 dossiers kept sealed on the device, the first dossier's notes
open with the caret at their end: the person picks a PDF of 600 dense pages (dense_pdf.py) with
Ctrl+O in the chooser and, once the dossier says "Ajout de …", presses End and types one
character into the notes with real keys (the character comes right behind another key, as a
person's keys come: should the page be busy, it waits behind that one) and, 0 to 10 ms later,
ends the program: Ctrl+Q as a real key, or SIGTERM (as `kill` sends it). Reading, hashing and
extracting the PDF is no storage write: the end does not wait for it, and the addition is given
up. Each end must have status 0; at the next start
the notes hold the character, the dossier does not list the PDF, and it says the PDF was not
added: "Bail-annexes.pdf : Ajout interrompu.". Prints how many characters were lost, how many
starts did not say which file was not added, and the median time from the end's request to
the process's end.
Usage: test_end_while_adding.py (ZORVIK_END_WHILE_ADDING_ROUNDS="Q,T": Q rounds ended by Ctrl+Q
and T by SIGTERM, 20 and 10 by default)."""

import os
import random
import signal
import statistics
import string
import subprocess
import time

from dense_pdf import write_dense_pdf
from harness import Checks, ShellError, Unmet, wait_until, xdotool
from pointer import Atspi, Program
from seeding import sealed_home

DOSSIERS = 200
PDF_NAME = "Bail-annexes.pdf"
NOT_ADDED = f"{PDF_NAME} : Ajout interrompu."
PICKER = "Ajouter des documents"
VIEW = "Documents du dossier"
NOTES_ITEM = "Notes Notes du dossier"
NOTES_FIELD = "Notes du dossier"
ENDS = ("Ctrl+Q", "SIGTERM")


def rounds():
    counts = os.environ.get("ZORVIK_END_WHILE_ADDING_ROUNDS", "20,10").split(",")
    return dict(zip(ENDS, (int(count) for count in counts)))


def text_of(node):
    text = node.accessible.get_text_iface()
    return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))


class Dossier:
    """The first dossier's documents view in a started program, its notes open."""

    def __init__(self, program):
        self.program = program
        program.wait_for("the first dossier's documents view", role="toggle button", name=NOTES_ITEM)
        self.view = program.wait_for("the documents view", role="landmark", name=VIEW)
        program.click("toggle button", NOTES_ITEM)
        self.notes = program.wait_for("the notes", role="entry", name=NOTES_FIELD)
        # What the view says once its documents are open (the picker works then).
        program.wait_for("the dossier's documents open", role="push button", name=PICKER)
        wait_until(lambda: self.listed() is not None, "the dossier's documents listed")

    def note(self):
        return text_of(self.notes)

    def listed(self):
        """The names of the PDFs the dossier lists; None while its documents are opening."""
        said = self.view.text()
        if "Ouverture des documents…" in said:
            return None
        return [n.name for n in self.view.find_all(role="toggle button") if PDF_NAME in n.name]

    def tells(self, line):
        """Whether the view says LINE once its documents are open (it may take a moment)."""
        try:
            wait_until(lambda: line in self.view.text(), f"the view to say {line!r}", timeout=10, interval=0.2)
            return True
        except ShellError:
            return False

    def status(self):
        return self.view.find_all(role="status bar")[0]

    def type_at_end(self):
        """The caret at the notes' end, as a person clicking there and pressing Ctrl+End."""
        self.program.click("entry", NOTES_FIELD)
        self.program.key("ctrl+End")

    def pick(self, path):
        """Ctrl+O from the notes, the path typed into the chooser, Enter; the keyboard back to
        the window afterwards, as a window manager gives it. Answers once the dossier says the
        addition is under way, or whether it has ended already (False)."""
        status = self.status()
        self.program.key("ctrl+o")
        self.program.wait_for("the picker", role="file chooser", name=PICKER)
        chooser = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{PICKER}$"],
                                                    capture_output=True, text=True).stdout.split(), "the picker's window")
        xdotool("windowfocus", "--sync", chooser[0])
        xdotool("key", "ctrl+l")
        xdotool("type", "--delay", "10", path)
        xdotool("key", "Return")
        # Read from the status line alone: a walk of the whole window takes longer than the addition.
        said = wait_until(lambda: text_of(status).startswith(("Ajout de ", "1 document")) or Unmet(
            f"the status {text_of(status)!r}"), "the addition under way", interval=0.005)
        xdotool("windowfocus", "--sync", self.program.window_id())
        return text_of(status).startswith("Ajout de ") if said else False


def end(program, how):
    if how == "Ctrl+Q":
        xdotool("key", "--clearmodifiers", "ctrl+q")
    else:
        os.kill(program.proc.pid, signal.SIGTERM)


def main():
    checks = Checks("end_while_adding")
    home = sealed_home(checks, "end-while-adding", DOSSIERS)
    path = os.path.join(home, PDF_NAME)

    counts = rounds()
    lost = {how: [] for how in ENDS}
    untold = {how: [] for how in ENDS}
    late = {how: [] for how in ENDS}
    took = {how: [] for how in ENDS}
    program = Program(home, env={"LANGUAGE": "fr"})
    try:
        dossier = Dossier(program)
        note = dossier.note()
        checks.equal(dossier.listed(), [], "the dossier holds no PDF at first")
        held = 0
        for how in ENDS:
            for round_ in range(counts[how]):
                what = f"{how}, round {round_ + 1}"
                character = string.ascii_lowercase[round_ % 26]
                # Other bytes each round: a PDF the dossier already holds would not be read again.
                write_dense_pdf(path, mark=what)
                dossier.type_at_end()
                dossier.pick(path)
                xdotool("key", "--clearmodifiers", "End", character)
                time.sleep(random.uniform(0, 0.010))
                started = time.monotonic()
                end(program, how)
                checks.equal(program.wait_end(), 0, f"{what}: the program ends normally")
                took[how].append(time.monotonic() - started)
                program.kill()

                program = Program(home, env={"LANGUAGE": "fr"})
                dossier = Dossier(program)
                after = dossier.note()
                listed = len(dossier.listed())
                note, before = after, note
                if listed > held:
                    held = listed
                    # The addition ended before the end came: this round tried nothing.
                    late[how].append(round_ + 1)
                    continue
                if after != before + character:
                    lost[how].append(round_ + 1)
                    checks.equal(after, before, f"{what}: without the character, the note before")
                if not dossier.tells(NOT_ADDED):
                    untold[how].append(round_ + 1)
        program.key("ctrl+q")
        checks.equal(program.wait_end(), 0, "the last run ends normally")
    except (ShellError, IndexError):
        print(f"the windows showed:\n{program.shown()}", flush=True)
        raise
    finally:
        program.kill()
        report = program.sanitizer_report()
        checks.check(not report, f"no sanitizer report: {report}")

    for how in ENDS:
        if not took[how]:
            continue
        tried = counts[how] - len(late[how])
        print(f"{how} while a PDF of 600 pages is being added: {len(lost[how])} of {tried} characters lost"
              f" (rounds {lost[how]}); {len(untold[how])} of {tried} next starts did not say the PDF was not added"
              f" (rounds {untold[how]}); median end {statistics.median(took[how]) * 1000:.0f} ms,"
              f" longest {max(took[how]) * 1000:.0f} ms"
              + (f"; rounds {late[how]} ended after the addition" if late[how] else ""), flush=True)
        checks.equal(lost[how], [], f"{how}: every character typed just before the end is kept")
        checks.equal(untold[how], [], f"{how}: every next start says which file was not added")
        checks.check(len(late[how]) * 4 <= counts[how], f"{how}: most rounds ended while the PDF was being added")
    checks.finish()


if __name__ == "__main__":
    main()
