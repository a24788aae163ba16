"""Ctrl+Q while a long PDF is being added keeps what was typed just before.

With 200 dossiers kept sealed on the device and the first dossier's notes
open, one character is typed into the notes with a real key press, a PDF of
PAGES pages (made here, 500 by default) is put on the dossier's picker, and
Ctrl+Q is pressed as a real key as soon as the page shows the addition under
way. Reading, hashing and extracting the PDF's text is no storage write: the
end does not wait for it, the addition is given up, and the note's write is
handed over. ROUNDS times; after each restart the note holds the character,
the PDF is not in the dossier (the end came while it was being added), and
the end's status is 0. Prints how many characters were lost and the median
time from Ctrl+Q to the process's end.
Usage: test_end_while_adding.py [ROUNDS [PAGES]]   (10 rounds of 500 pages by default)"""

import statistics
import string
import sys
import time

from harness import WAIT, Checks, ShellError, TestShell
from pointer import keys_over
from seeding import focus_notes, sealed_home, stored_note

DOSSIERS = 200
PDF_NAME = "Bail-annexes.pdf"

# The PDF made once per run of the page, kept for the picker: `v.pages` pages of text.
MAKE_PDF = """
const pages = Array.from({length: v.pages}, (_, p) => Array.from({length: 30},
  (_, l) => `Annexe ${p + 1}, clause ${l + 1} : le preneur entretient les lieux loués en bon état.`));
t.keep('pdf', m.documents.makePdf(pages, 10));
return t.get('pdf').length;
"""

# The first dossier's documents view receives the PDF on its picker; answers once the page
# shows the addition under way ("Ajout de …").
PICK_PDF = """
const input = document.querySelector('section[aria-label="Documents du dossier"] input[type="file"]');
if (!input || input.disabled) throw new Error('the picker is off');
const files = new DataTransfer();
files.items.add(new File([t.get('pdf')], v.name, {type: 'application/pdf'}));
input.files = files.files;
input.dispatchEvent(new Event('change', {bubbles: true}));
const adding = () => (document.querySelector('section[aria-label="Documents du dossier"] [role=status]')?.textContent ?? '')
  .startsWith('Ajout de');
while (!adding()) await new Promise((r) => setTimeout(r, 2));
return true;
"""

# The names of the first dossier's documents, as its view lists them once they are open.
LISTED = """
const view = document.querySelector('section[aria-label="Documents du dossier"]');
return [...view.querySelectorAll('ul[aria-label="Pièces du dossier"] .zv-item__name')].map((e) => e.textContent);
"""


def opened(shell, pages):
    """The first dossier's note as stored, once its notes are open with the caret at their end
    and the PDF is made; answers the note and the names the dossier lists."""
    note = stored_note(shell, DOSSIERS)
    shell.wait_for("return document.querySelector('button[aria-label=\"Ajouter des documents\"]')?.disabled === false")
    listed = shell.run(LISTED).get("value")
    made = shell.run(MAKE_PDF, timeout=120, pages=pages)
    if not made.get("ok"):
        raise ShellError(f"the PDF cannot be made: {made}")
    focus_notes(shell, note)
    return note, listed


def main(rounds, pages):
    checks = Checks("end_while_adding")
    home = sealed_home(checks, "end-while-adding", DOSSIERS)

    lost, took = [], []
    shell = TestShell(home=home)
    note, listed = opened(shell, pages)
    checks.equal(listed, [], "the dossier holds no document at first")
    for round_ in range(rounds):
        character = string.ascii_lowercase[round_ % 26]
        keys_over(shell.proc.pid, character)
        picked = shell.run(PICK_PDF, name=PDF_NAME)
        checks.equal(picked, {"ok": True, "value": True}, f"round {round_ + 1}: the PDF is being added")
        started = time.monotonic()
        keys_over(shell.proc.pid, "ctrl+q")
        status = shell.proc.wait(timeout=WAIT)
        took.append(time.monotonic() - started)
        checks.equal(status, 0, f"round {round_ + 1}: Ctrl+Q ends the program normally")
        shell.quit()
        shell = TestShell(home=home)
        after, listed = opened(shell, pages)
        checks.equal(listed, [], f"round {round_ + 1}: the addition was under way at the end, and given up")
        if after != note + character:
            lost.append(round_ + 1)
            checks.equal(after, note, f"round {round_ + 1}: without the character, the note before")
        note = after
    checks.equal(shell.quit(), 0, "the last run ends normally")

    print(f"Ctrl+Q while a PDF of {pages} pages is being added: {len(lost)} of {rounds} characters lost"
          f" (rounds {lost}); median end {statistics.median(took) * 1000:.0f} ms,"
          f" longest {max(took) * 1000:.0f} ms", flush=True)
    checks.equal(lost, [], "every character typed just before the end is kept")
    checks.finish()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 10, int(sys.argv[2]) if len(sys.argv) > 2 else 500)
