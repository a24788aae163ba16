"""The window walked through as a person meets it, at 1280 x 800 and at its
smallest size, 360 x 520, against the stand-in service: every section (the
welcome, a dossier with its notes and a PDF, Dialogue with its preparation
sheet and an answer, Sources with the answer's citation, the account's
dossiers and pieces), every window (settings, new dossier, the deletions'
confirmations) and the account screens, signed in with six local dossiers,
three account dossiers and their pieces.

At each step, at both sizes, the window is audited (walk_page.py): nothing
scrolls sideways, every visible control lies inside the window and inside
what clips it, and no floating message meets a visible control or its focus
ring. An open window shows its answer buttons whole without any scrolling,
and a window that scrolls its content takes the page's height to do so.
Before each press that changes what is around it, the place of the
control a person is on the way to is read, and read again after the change:
it must not have moved. A new step (the preparation sheet, the notes, an
opened piece) must show in view, and waits must show they are alive.

Each press with the real pointer is watched: nothing comes under the
pointer, nor out from under what lay over it; what the press brings shows
whole, or half a view of it from its top; the focus stays on something in
the window. At each size: a double click on "Changer de profil" chooses no
profile; a dossier created from the sidebar's "+", pieces added and removed,
the retention chosen twice, the account's deletion asked and answered
"Annuler", a pull, a quote asked, the answer saved and the connection
changed. A PDF's page is drawn across its column (at 1280 x 800 at least
READABLE px wide, an account's too), its page buttons whole in view at its
top and at its end. A window shows most of its content, with no empty band
above its answers.

The sibling application's invitation shows every control whole inside the
window at both sizes, and at 1280 px lies over nothing of the section. While
it comes (after the settings close, after a window closes, with the section
read to its end) and goes, the control with the focus and the one under the
real pointer (moved with xdotool) keep their places, and it never lies over
them.

With ZORVIK_README_SHOTS set, a picture of each step at each size goes to
its "walk" folder."""

import base64
import json
import os
import tempfile
import time

from harness import Checks, FakeGio, ShellError, TestShell, control, move_pointer, start_keyring, wait_until, xdotool
from page_scripts import ADD_PDF, CONNECTED, TYPE
from seeding import seed_dossiers
from walk_page import INSTALL

WIDE = (1280, 800)
NARROW = (360, 520)
README_SHOTS = os.environ.get("ZORVIK_README_SHOTS")
WALK_SHOTS = os.path.join(README_SHOTS, "walk") if README_SHOTS else None
# The dossier's notes in its list: "Notes" over "Notes du dossier".
NOTES = "NotesNotes du dossier"
SHEET_READY = "Votre fiche de préparation est prête."
QUESTION = "Mon bailleur peut-il résilier le bail commercial avant son terme ?"

# From the next frame on, every frame for six seconds looks whether the PDF preview shows a
# page that is not drawn yet (its canvas seen, still empty); then a PDF is picked.
WATCH_BLANK = """
const blank = t.keep('blankFrames', []);
const started = performance.now();
const look = () => {
  const canvas = document.querySelector('.pdf-preview__page');
  if (canvas !== null && canvas.offsetParent !== null && canvas.getBoundingClientRect().width > 0 && getComputedStyle(canvas).visibility !== 'hidden') {
    const pixel = canvas.getContext('2d').getImageData(canvas.width / 2, canvas.height / 2, 1, 1).data;
    if (pixel[3] === 0 && getComputedStyle(canvas).opacity !== '0') blank.push(Math.round(performance.now() - started));
  }
  if (performance.now() - started < 6000) requestAnimationFrame(look);
};
requestAnimationFrame(look);
""" + ADD_PDF


# The box that scrolls the section shown: the content area's own, else the content area.
# How long each press is watched for what comes under the pointer and what moves from under it.
WATCH_S = float(os.environ.get("ZORVIK_WALK_WATCH_S", "3"))
# A press whose work waits for nothing (no request, no chooser) is done within a few frames.
QUICK_S = WATCH_S / 2

# The most of the content area's visible part a notice may take from the section while it shows.
NOTICE_SHARE = 1 / 3

SCROLLER = "const c = document.querySelector('.content__scroll') ?? document.getElementById('content');"


def js(shell, body, **values):
    return shell.eval("return (async (v) => {\n%s\n})(%s);" % (body, json.dumps(values)))


def walk(shell, call, *args):
    return shell.eval("return window.__walk.%s(%s);" % (call, ", ".join(json.dumps(a) for a in args)))


def centre(box):
    return box[0] + box[2] / 2, box[1] + box[3] / 2


def shown(text):
    return "return document.body.innerText.includes(%s);" % json.dumps(text)


class Hand:
    """The real pointer over the test shell's window: page points become screen points."""

    def __init__(self, shell):
        self.shell = shell

    def to(self, x, y):
        windows = self.shell.call("state")["windows"]
        ox, oy = next(w["webview_origin"] for w in windows if w["label"] == "main")
        x, y = round(x), round(y)
        if walk(self.shell, "pointer") != [x, y]:
            # Where the page last saw it is not where it rests (a window of the program's own
            # came and went over it): a hair's move away first, so that the page sees it come.
            move_pointer(ox + x + 1, oy + y)
        move_pointer(ox + x, oy + y)
        wait_until(lambda: walk(self.shell, "pointer") == [x, y], f"the page to see the pointer at {x}, {y}", timeout=10)

    def on(self, name):
        """Rests the pointer on the middle of the control NAME."""
        at = walk(self.shell, "place", name)
        if at is None:
            raise ShellError(f"no control “{name}” to rest the pointer on")
        self.to(at[0] + at[2] / 2, at[1] + at[3] / 2)


class Walk:
    def __init__(self, shell, checks):
        self.shell = shell
        self.checks = checks
        self.size = None
        self.found = {}
        self.hand = Hand(shell)
        # The press being watched: its name, and when it was made.
        self.watching = None

    def end_watch(self):
        """Ends the watch of the last press, once it has been watched for its time: what came
        under the pointer, what moved from under it, what it brought out of view, and where
        the focus was left."""
        if self.watching is None:
            return
        name, started, watch = self.watching
        self.watching = None
        time.sleep(max(0.0, started + watch - time.monotonic()))
        walk(self.shell, "settle")
        seen = walk(self.shell, "watched")
        faults = seen["faults"] if seen else ["the watch was lost"]
        self.checks.equal(faults, [], f"at {self.size[0]} px, after {name}")

    def resize(self, size):
        self.end_watch()
        if self.size != size:
            self.shell.call("resize", width=size[0], height=size[1])
            self.shell.wait_for("return innerWidth === %d;" % size[0])
            self.size = size
        walk(self.shell, "settle")

    def audit(self, step):
        """Audits the window at its present size, and keeps its picture."""
        walk(self.shell, "settle")
        label = f"{step} at {self.size[0]} x {self.size[1]}"
        faults = walk(self.shell, "audit")
        self.found[label] = faults
        self.checks.equal(faults, [], f"{label}: the window's audit")
        if shell_has_window(self.shell):
            self.checks.equal(walk(self.shell, "answers"), [], f"{label}: the open window's answers show without scrolling")
        if WALK_SHOTS:
            os.makedirs(WALK_SHOTS, exist_ok=True)
            self.shell.call("screenshot", path=os.path.join(WALK_SHOTS, f"{step}-{self.size[0]}.png"), only_window=True)

    def both(self, step, end=None):
        """Audits the window at both sizes, ending at END (the size it was at when None)."""
        back = end or self.size
        for size in (self.size, NARROW if self.size == WIDE else WIDE):
            self.resize(size)
            self.audit(step)
        self.resize(back)

    def press(self, name, what=None, pointer=True, double=False, watch=WATCH_S):
        """Presses the control NAME once it shows enabled (a request may still hold it), as a
        person does: scrolled into view if it is not, then pressed with the real pointer at its
        middle, where the pointer then rests (twice, a double click, with DOUBLE). Without
        POINTER it is pressed by a script (the person's pointer and focus are elsewhere). The
        press is watched until the next step, for WATCH seconds at least."""
        self.end_watch()
        try:
            wait_until(lambda: walk(self.shell, "enabled", name), f"“{name}” to show enabled", timeout=20)
            pressed = True
        except ShellError:
            pressed = False
        self.checks.equal(pressed, True, what or f"“{name}” is pressed")
        if not pressed:
            return False
        if not pointer:
            walk(self.shell, "watch", None)
            walk(self.shell, "press", name)
        else:
            walk(self.shell, "settle")
            x, y = centre(walk(self.shell, "reach", name))
            self.hand.to(x, y)
            walk(self.shell, "watch", [round(x), round(y)])
            if double:
                xdotool("click", "--repeat", "2", "--delay", "60", "1")
            else:
                xdotool("click", "1")
        self.watching = (f"“{name}”" + (" pressed twice" if double else ""), time.monotonic(), watch)
        return True

    def opens(self, name, ready, what):
        """Presses NAME with the real pointer and waits for READY (a page script); when the press
        did not reach it, says so and presses it by a script, so that the walk goes on."""
        self.press(name)
        try:
            wait_until(lambda: self.shell.eval(ready), what, timeout=5)
            reached = True
        except ShellError:
            reached = False
        self.checks.check(reached, f"at {self.size[0]} px a press on “{name}” with the pointer {what}")
        if not reached:
            self.end_watch()
            self.press(name, pointer=False)
            self.shell.wait_for(ready)

    def holds(self, change, what, before=None):
        """Makes CHANGE and finds the control with the focus and the one under the pointer as
        they were (BEFORE, else read now): the same controls, at the same places, nothing come
        over them."""
        walk(self.shell, "settle")
        before = before or walk(self.shell, "held")
        change()
        walk(self.shell, "settle")
        after = walk(self.shell, "held")
        for part, what_part in (("focus", "the control with the focus"), ("pointer", "the control under the pointer")):
            b, a = before[part], after[part]
            kept = b is not None and a is not None and b["name"] is not None and (b["name"], b["box"]) == (a["name"], a["box"])
            self.checks.check(kept and not a["covered"],
                              f"at {self.size[0]} px, {what}: {what_part} stays in place and uncovered ({b} then {a})")

    def stays(self, name, change, done, what):
        """Reads the place of the control NAME in its page (where it shows once reached, what
        scrolls it aside), makes CHANGE, waits for DONE (a page script), and finds NAME at the
        same place: what came moved nothing, though its box may scroll to show it."""
        self.end_watch()
        walk(self.shell, "reach", name)
        walk(self.shell, "settle")
        before = walk(self.shell, "pagePlace", name)
        change()
        self.shell.wait_for(done)
        walk(self.shell, "settle")
        after = walk(self.shell, "pagePlace", name)
        self.checks.check(before is not None and before == after,
                          f"{what}: “{name}” stays in place at {self.size[0]} px ({before} then {after})")


def notice_share(shell, checks, size, notice):
    """Finds the notice NOTICE showing, and the share of the content area it takes from the
    section the person reads at SIZE: a small one."""
    shell.wait_for(shown(notice))
    share = walk(shell, "messagesShare")
    checks.check(share is not None and share <= NOTICE_SHARE,
                 f"at {size[0]} px the notice “{notice[:40]}…” takes {share} of the content area (at most {NOTICE_SHARE:.2f})")


def shell_has_window(shell):
    return shell.eval("return !!document.querySelector('dialog[open]');")


ANSWER_SAVE = "Enregistrer la réponse et ses sources (.txt)"
ANSWER_SAVED = "Votre appareil a confirmé l’écriture complète"
SETTINGS_OPEN = "return !!document.querySelector('dialog.modal--settings[open]');"
CREATE_OPEN = "return !!document.querySelector('dialog.modal--create[open]');"
REMOVED = "Document retiré du dossier."
# At 1280 x 800 a PDF's page is drawn at least this wide, so that its text reads.
READABLE = 600

# The documents view receives a text piece named v.name on its picker.
ADD_TEXT = """
const input = document.querySelector('section[aria-label="Documents du dossier"] input[type="file"]');
if (!input || input.disabled) return false;
const files = new DataTransfer();
files.items.add(new File([`Pièce ${v.name} du dossier.\\n`], v.name, { type: 'text/plain' }));
input.files = files.files;
input.dispatchEvent(new Event('change', { bubbles: true }));
return true;
"""


def piece_name(shell, piece):
    """The accessible name of the list's entry of the piece named PIECE."""
    return shell.eval("const b = [...document.querySelectorAll('.zv-item')].find((e) => e.querySelector('.zv-item__name')"
                      f"?.textContent === {json.dumps(piece)}); return b ? window.__walk.name(b) : null;")


def read_pdf(shell, checks, size, scope):
    """The PDF's page inside SCOPE (a selector, or "") at SIZE: drawn across its column, at
    1280 x 800 at least READABLE px wide, with its page buttons whole in view when its top is
    read and when its end is."""
    walk(shell, "settle")
    page = walk(shell, "box", f"{scope} .pdf-preview__page")
    column = walk(shell, "box", f"{scope} .pdf-preview")
    drawn = page is not None and column is not None and page[2] >= column[2] - 2 and (size != WIDE or page[2] >= READABLE)
    checks.check(drawn, f"at {size[0]} px the PDF's page is drawn across its column ({page} in {column})"
                 + (f", at least {READABLE} px wide" if size == WIDE else ""))
    for block, part in (("start", "top"), ("end", "end")):
        js(shell, "document.querySelector(v.page).scrollIntoView({ block: v.block }); return true;",
           page=f"{scope} .pdf-preview__page", block=block)
        walk(shell, "settle")
        checks.equal(walk(shell, "notWhole", ["Page précédente", "Page suivante"]), [],
                     f"at {size[0]} px, the page's {part} read, its page buttons show whole")


def retention_name(shell, title):
    """The accessible name of the retention choice titled TITLE."""
    return shell.eval("const b = [...document.querySelectorAll('.retention-choice')].find((e) =>"
                      f" e.querySelector('.retention-choice__title')?.textContent === {json.dumps(title)});"
                      " return b ? window.__walk.name(b) : null;")


INVITATION_SHOWN = "return [...document.querySelectorAll('.tessil-invitation')].some((c) => c.getClientRects().length > 0 && getComputedStyle(c).visibility !== 'hidden');"


def seed(home):
    """Six local dossiers in the page's protected storage, the lawyer's profile chosen."""
    seeded, _ = seed_dossiers(home, 6, repeat=3)
    if not seeded.get("ok"):
        raise RuntimeError(f"the dossiers were not stored: {seeded}")


checks = Checks("web_layout")
home = tempfile.mkdtemp(prefix="zorvik-e2e-layout-")
start_keyring(home)
control("POST", "/reset")
FakeGio()
seed(home)
shell = TestShell(home=home)
w = Walk(shell, checks)
try:
    shell.wait_loaded()
    shell.page_started()
    shell.eval(INSTALL)
    shell.wait_for("return !!document.querySelector('.desktop') && !!document.querySelector('.sidebar__dossier');")
    w.resize(WIDE)

    # ---- The welcome, its profile cells. "Changer de profil" pressed twice, as a double click,
    # at each size: the welcome comes where the pointer meets none of its cells, and the second
    # press chooses no profile.
    w.press("Réglages")
    shell.wait_for(SETTINGS_OPEN)
    w.both("settings-signed-out")
    for size in (NARROW, WIDE):
        w.resize(size)
        if size == WIDE:
            w.press("Réglages")
            shell.wait_for(SETTINGS_OPEN)
        w.press("Changer de profil", double=True, watch=QUICK_S)
        wait_until(lambda: shell.eval("return !document.querySelector('dialog[open]');"), "the settings to close")
        w.end_watch()
        chosen = shell.eval("return !!document.querySelector('.welcome')"
                            " && document.querySelector('.profile-cell[aria-pressed=\"true\"]')?.textContent;")
        checks.equal(chosen, "Avocat", f"at {size[0]} px the double click on “Changer de profil” shows the welcome and chooses no profile")
        if not shell.eval("return !!document.querySelector('.welcome');"):
            w.press("Réglages", pointer=False)
            w.press("Changer de profil", pointer=False)
            shell.wait_for("return !!document.querySelector('.welcome');")
            w.end_watch()
        if size == NARROW:
            w.press("Revenir à mon travail", pointer=False)
            shell.wait_for("return !document.querySelector('.welcome');")
    w.both("welcome")
    w.resize(NARROW)
    checks.equal(walk(shell, "touching", 4), [], "at 360 px no profile label touches its hexagon")
    w.resize(WIDE)
    checks.equal(walk(shell, "touching", 4), [], "at 1280 px no profile label touches its hexagon")
    w.press("Avocat")
    shell.wait_for("return !document.querySelector('.welcome');")
    # The profile a double click may have chosen on its way, chosen back.
    shell.wait_for("return document.querySelector('.toolbar')?.textContent.includes('Avocat');")

    # ---- A dossier: its documents view, the count under the sidebar, the notes, a PDF.
    w.both("dossier")
    w.resize(NARROW)
    checks.equal(walk(shell, "cut", ".sidebar__foot > span"), [], "at 360 px the sidebar's count shows whole")
    shell.wait_for("return document.querySelector('button[aria-label=\"Ajouter des documents\"]')?.disabled === false")
    w.press(NOTES, "the dossier's notes are chosen")
    walk(shell, "settle")
    checks.check(walk(shell, "inView", ".zv-notes"), "at 360 px the chosen notes show in view")
    w.audit("notes")
    # Read back up to the list, the notes chosen again come back into view.
    w.end_watch()
    walk(shell, "scrollEnd", ".zv-notes", True)
    w.press(NOTES, "the dossier's notes, already chosen, are chosen again")
    walk(shell, "settle")
    checks.check(walk(shell, "inView", ".zv-notes"), "at 360 px the notes chosen again show in view")
    w.resize(WIDE)
    walk(shell, "focus", "Ajouter des documents")
    added = shell.run(WATCH_BLANK)
    checks.equal(added.get("value"), True, f"a PDF is put on the picker: {added}")
    shell.wait_for("return [...document.querySelectorAll('.pdf-preview__pages span')].some((s) => s.textContent === 'Page 1 sur 2');")
    shell.eval("return new Promise((r) => setTimeout(() => r(true), 600));")
    blank = shell.run("return t.get('blankFrames');").get("value")
    checks.equal(blank, [], "the new PDF never shows an empty white page (ms after the pick)")
    checks.check(walk(shell, "held")["focus"] is not None, "after the PDF is added with the focus on “Ajouter des documents”, the focus is on a control")
    # The page drawn to be read, its page buttons in reach as it is read down; reading down the
    # document leaves the pieces list where it is.
    pieces = walk(shell, "box", ".zv-list-pane")
    read_pdf(shell, checks, WIDE, "")
    checks.equal(walk(shell, "box", ".zv-list-pane"), pieces, "at 1280 px reading down the PDF leaves the pieces list in place")
    w.resize(NARROW)
    read_pdf(shell, checks, NARROW, "")
    w.resize(WIDE)
    walk(shell, "scrollEnd", ".pdf-preview__page", True)
    w.both("pdf")
    # The next page is read from its top.
    for size in (WIDE, NARROW):
        w.resize(size)
        walk(shell, "scrollEnd", ".pdf-preview__page")
        w.press("Page suivante")
        shell.wait_for("return [...document.querySelectorAll('.pdf-preview__pages span')].some((s) => s.textContent === 'Page 2 sur 2');")
        w.end_watch()
        checks.check(walk(shell, "inView", ".pdf-preview__page"), f"at {size[0]} px the next page shows from its top")
        w.press("Page précédente")
    w.resize(WIDE)
    w.press("Texte")
    shell.wait_for("return !document.querySelector('.pdf-preview');")
    w.both("pdf-text")
    w.press("Aperçu")
    w.end_watch()
    js(shell, TYPE, selector='input[placeholder="Rechercher dans les pièces"]', text="article")
    shell.wait_for("return !!document.querySelector('.zv-item__excerpt');")
    w.both("search")
    js(shell, TYPE, selector='input[placeholder="Rechercher dans les pièces"]', text="")
    w.press("Retirer la pièce")
    shell.wait_for(shown("Retirer cette pièce du dossier ?"))
    w.both("remove-piece")
    for size in (NARROW, WIDE):
        w.resize(size)
        checks.check(walk(shell, "inView", ".zv-confirm"), f"at {size[0]} px, after the window changed size, the removal's question shows")
    w.press("Annuler")
    # Two text pieces added, each with the focus on a button that adds, and removed, one at each
    # size: the next piece, with the focus, and the line that says so show.
    for size, piece, adder in ((NARROW, "a.txt", "Ajouter des pièces"), (WIDE, "b.txt", "Ajouter des documents")):
        w.resize(size)
        w.end_watch()
        walk(shell, "reach", adder)
        walk(shell, "focus", adder)
        checks.equal(shell.run(ADD_TEXT, name=piece).get("value"), True, f"the text piece {piece} is put on the picker")
        shell.wait_for(f"return [...document.querySelectorAll('.zv-item__name')].some((n) => n.textContent === {json.dumps(piece)});")
        walk(shell, "settle")
        checks.check(walk(shell, "held")["focus"] is not None,
                     f"at {size[0]} px after {piece} is added with the focus on “{adder}”, the focus is on a control")
    for size, piece in ((NARROW, "a.txt"), (WIDE, "b.txt")):
        w.resize(size)
        w.press(piece_name(shell, piece), watch=QUICK_S)
        w.press("Retirer la pièce", watch=QUICK_S)
        shell.wait_for(shown("Retirer cette pièce du dossier ?"))
        w.press("Retirer", watch=QUICK_S)
        shell.wait_for(f"return ![...document.querySelectorAll('.zv-item__name')].some((n) => n.textContent === {json.dumps(piece)});")
        w.end_watch()
        checks.check(walk(shell, "inView", ".zv-list-pane__foot .zv-status"), f"at {size[0]} px “{REMOVED}” shows after the removal")
    w.press("Informations du dossier")
    shell.wait_for("return !!document.getElementById('zv-dossier-info');")
    w.both("dossier-info")
    w.press("Supprimer le dossier")
    shell.wait_for("return !!document.querySelector('dialog[open]') && document.body.innerText.includes('Supprimer ce dossier local ?');")
    w.both("delete-dossier")
    w.press("Annuler")
    shell.wait_for("return !document.querySelector('dialog[open]');")
    w.press("Informations du dossier")

    # ---- A save that fails: the text offered in a window of its own.
    w.press("Exporter les notes du dossier")
    wait_until(lambda: shell.call("save_dialog", action="inspect")["chooser"] is not None, "the save dialog to open")
    shell.call("save_dialog", action="choose", path="/proc/zorvik-nowhere/notes.txt")
    shell.wait_for("return !!document.querySelector('dialog[open]') && document.body.innerText.includes('Votre texte à exporter');")
    w.both("export-fallback")
    w.press("Fermer : Votre texte à exporter")
    shell.wait_for("return !document.querySelector('dialog[open]');")

    # ---- The windows over the desktop: a dossier created at each size from the sidebar's "+".
    for size, title in ((NARROW, "Créé à 360 px"), (WIDE, "Créé à 1280 px")):
        w.resize(size)
        w.opens("Nouveau dossier", CREATE_OPEN, "opens the new dossier's window")
        w.end_watch()
        js(shell, TYPE, selector="#new-title", text=title)
        w.press("Créer le dossier", watch=QUICK_S)
        shell.wait_for(f"return document.querySelector('.zv-title__text')?.textContent === {json.dumps(title)};")
    w.press("Nouveau dossier", pointer=False)
    shell.wait_for(CREATE_OPEN)
    w.end_watch()
    js(shell, "document.querySelector('dialog.modal--create details')?.setAttribute('open', ''); return true;")
    w.both("new-dossier")
    w.press("Fermer : Créer un dossier")
    shell.wait_for("return !document.querySelector('dialog[open]');")

    # ---- Signed in: the account's entries, the sibling application's invitation. The person
    # is on an empty dossier, the focus on its "+" and the pointer on its "Ajouter des pièces".
    w.press("Dossier 2")
    shell.wait_for("return document.querySelector('.zv-title__text')?.textContent === 'Dossier 2'"
                   " && [...document.querySelectorAll('.empty-state button')].some((b) => b.textContent.includes('Ajouter des pièces'));")
    w.end_watch()
    walk(shell, "focus", "Ajouter des documents")
    w.hand.to(*centre(walk(shell, "place", "Ajouter des pièces")))
    walk(shell, "settle")
    held_before = walk(shell, "held")
    # Signed in, the account's entry comes into the navigation: the dossiers under it stay.
    dossier_places = [walk(shell, "place", f"Dossier {n}") for n in range(1, 7)]
    w.press("Réglages", pointer=False)
    shell.wait_for("return !!document.querySelector('dialog.modal--settings[open]');")
    w.press("Se connecter", pointer=False)
    wait_until(lambda: shell.run(CONNECTED).get("value"), "the session to be connected")
    w.both("settings-signed-in")
    # A save started from the settings: its lines come and go over the window's answers, which
    # stay where they are as the window keeps its height.
    for size in (NARROW, WIDE):
        w.resize(size)
        w.stays("Effacer questions et dossiers locaux", lambda: w.press("Exporter tout en texte", pointer=False),
                "return document.querySelector('dialog[open]')?.innerText.includes('Enregistrement en cours') === true",
                "a save starts over the settings")
        wait_until(lambda: shell.call("save_dialog", action="inspect")["chooser"] is not None, "the save dialog to open")
        w.stays("Effacer questions et dossiers locaux", lambda: shell.call("save_dialog", action="dismiss"),
                "return document.querySelector('dialog[open]')?.innerText.includes('Enregistrement annulé avant écriture.') === true",
                "the save is given up")
        w.audit("settings-message")
        w.stays("Effacer questions et dossiers locaux", lambda: None,
                "return !document.body.innerText.includes('Enregistrement annulé avant écriture.')", "its notice goes")
        # The work kept in this window, then on this device: the focus stays on the choice pressed.
        for title in ("Dans cette fenêtre", "Sur cet appareil"):
            w.press(retention_name(shell, title), watch=QUICK_S)
            shell.wait_for("const b = [...document.querySelectorAll('.retention-choice')].find((e) => e.textContent.startsWith("
                           f"{json.dumps(title)})); return b?.getAttribute('aria-pressed') === 'true';")
            w.end_watch()
    pdf = shell.run("return btoa(String.fromCharCode(...m.documents.makePdf([['Assignation', 'Pièce 4'], ['Suite']])));")["value"]
    for title, question in (("Bail Martin - compte", "Le bailleur peut-il refuser le renouvellement ?"),
                            ("Succession Leroy", ""), ("Prud'hommes Petit", "")):
        made = control("POST", "/dossiers", {"add": {"title": title, "question": question,
                                                     "notes": "\n".join(["Notes tenues sur le compte."] * 3),
                                                     "internalReference": "RG 25/0042"}})
        if question:
            with_pieces = made["dossier"]["id"]
    control("POST", "/documents", {"dossierId": with_pieces, "name": "courrier.txt", "mime": "text/plain",
                                   "body_base64": base64.b64encode(("Courrier du bailleur.\n" * 40).encode()).decode()})
    control("POST", "/documents", {"dossierId": with_pieces, "name": "assignation.pdf", "mime": "application/pdf",
                                   "body_base64": pdf})
    w.press("Fermer : Compte et réglages", pointer=False)
    shell.wait_for("return !document.querySelector('dialog[open]');")
    checks.equal([walk(shell, "place", f"Dossier {n}") for n in range(1, 7)], dossier_places,
                 "at 1280 px the local dossiers stay in place as the account's entry comes")
    # The card comes 600 ms after the settings close: the sidebar's controls are read at once,
    # and what the person holds too unless the card already came.
    sidebar = ("Réglages", "Récupérer du compte", "L’app Les Tessil")
    sidebar_before = [walk(shell, "place", name) for name in sidebar]
    if not shell.eval(INVITATION_SHOWN):
        w.hand.to(*held_before["pointer"]["at"])
        held_before = walk(shell, "held")
    w.holds(lambda: shell.wait_for(INVITATION_SHOWN), "the invitation comes after the settings close", before=held_before)
    checks.equal([walk(shell, "place", name) for name in sidebar], sidebar_before,
                 f"at 1280 px the sibling application's card leaves {', '.join(sidebar)} in place")
    w.both("invitation", end=NARROW)
    for size in (NARROW, WIDE):
        w.resize(size)
        checks.equal(walk(shell, "invitation"), [], f"at {size[0]} px every control of the invitation shows whole in the window")
    # At 360 px, the focus goes to "Réglages" at the sidebar's foot, and the pointer rests on
    # the lowest control of the content area: the card keeps off them, even when it comes
    # back after a window closed over it.
    w.resize(NARROW)
    walk(shell, "focus", "Réglages")
    shell.eval("return new Promise((r) => setTimeout(() => r(true), 800));")
    walk(shell, "settle")
    focus_held = walk(shell, "held")["focus"]
    checks.check(focus_held is not None and focus_held["name"] == "Réglages" and not focus_held["covered"],
                 f"at 360 px the invitation keeps off the control with the focus ({focus_held})")
    w.hand.on(walk(shell, "lowest", "#content"))

    def window_over_and_gone():
        w.press("Nouveau dossier", pointer=False)
        shell.wait_for("return !!document.querySelector('dialog.modal--create[open]');")
        w.press("Fermer : Créer un dossier", pointer=False)
        shell.wait_for("return !document.querySelector('dialog[open]');")
        shell.eval("return new Promise((r) => setTimeout(() => r(true), 800));")
    w.holds(window_over_and_gone, "the invitation comes back after a window closes")

    def hands_away():
        """The person's hands leave the card's place: once they do, it shows."""
        walk(shell, "focus", "Compte et réglages : connecté")
        w.hand.to(shell.eval("return innerWidth;") * 0.7, 90)
        shell.wait_for(INVITATION_SHOWN)

    # The Dialogue section, at 1280 px with the card shown over nothing of it; then read to its
    # end at each size, the focus and the pointer on its lowest control, while a window comes
    # over and goes, and the card with it: nothing the person holds moves.
    w.press("Dialogue", pointer=False)
    shell.wait_for("return !!document.getElementById('draft-question');")
    w.end_watch()
    for size in (WIDE, NARROW):
        w.resize(size)
        hands_away()
        walk(shell, "settle")
        if size == WIDE:
            checks.equal(walk(shell, "underCard"), [], "at 1280 px the invitation lies over nothing of the section")
        js(shell, SCROLLER + " c.scrollTop = c.scrollHeight; return true;")
        walk(shell, "settle")
        lowest = walk(shell, "lowest", "#content")
        walk(shell, "focus", lowest)
        w.hand.on(lowest)
        w.holds(window_over_and_gone, "with the section read to its end, the invitation goes and comes back with a window")
    # "Plus tard" pressed at 360 px: nothing comes under the pointer where the card was, and the
    # focus goes to a control in view.
    hands_away()
    w.press("Plus tard", watch=QUICK_S)
    shell.wait_for("return !document.querySelector('.tessil-invitation');")
    w.end_watch()
    w.resize(WIDE)
    w.press("Dossier 1")

    # ---- The account's dossiers: the list, a detail, its pieces, the form, the confirmation.
    w.press("Dossiers du compte")
    shell.wait_for("return !!document.querySelector('.zv-account') && document.querySelector('.account-section').hidden === false;")
    w.both("account")
    control("POST", "/script", {"route": "GET /v1/app/dossiers", "delay_ms": 1500})
    walk(shell, "settle")
    new_before = walk(shell, "place", "Nouveau")
    w.press("Charger")
    shell.wait_for(shown("Chargement…"))
    checks.check(shell.eval("return [...document.querySelectorAll('.zv-account p')].some((p) =>"
                            " p.textContent.includes('Chargement…') && !!p.querySelector('.activity-mark'));"),
                 "the account's “Chargement…” shows its activity mark")
    shell.wait_for(shown("dossier(s) chargé(s)."))
    walk(shell, "settle")
    checks.equal(walk(shell, "place", "Nouveau"), new_before, "at 1280 px “Nouveau” stays when “Charger” becomes “Actualiser”")
    w.both("account-list", end=NARROW)
    w.press("Bail Martin - compte")
    shell.wait_for("return !!document.querySelector('.zv-detail');")
    w.both("account-detail")
    w.press("Pièces du compte")
    shell.wait_for(f"return !!window.__walk.place({json.dumps('Lire les pièces de ce dossier')});")
    # The pieces take the room they need under the button that loads them, which stays put.
    for size in (NARROW, WIDE):
        w.resize(size)
        w.stays("Lire les pièces de ce dossier", lambda: w.press("Lire les pièces de ce dossier"),
                "return document.body.innerText.includes('pièce(s) chargée(s).') && !!document.querySelector('.zv-row');",
                "the pieces load")
    w.resize(NARROW)
    w.press("Ouvrir")
    shell.wait_for("return !!document.querySelector('.zv-opened');")
    walk(shell, "settle")
    checks.check(walk(shell, "inView", ".zv-opened"), "at 360 px the opened piece shows in view")
    w.both("account-piece")
    # The account's PDF opened: drawn to be read as a local dossier's, at both sizes.
    w.end_watch()
    js(shell, "const row = [...document.querySelectorAll('.zv-row')].find((r) => r.textContent.includes('assignation.pdf'));"
              " row.querySelector('button').click(); return true;")
    shell.wait_for("return !!document.querySelector('.zv-opened .pdf-preview__page:not(.pdf-preview__page--pending)');")
    for size in (NARROW, WIDE):
        w.resize(size)
        read_pdf(shell, checks, size, ".zv-opened")
        js(shell, "document.querySelector('.zv-opened').scrollIntoView({ block: 'start' }); return true;")
        w.audit("account-pdf")
    w.resize(NARROW)
    w.press("Nouveau")
    shell.wait_for("return !!document.querySelector('.zv-form');")
    w.end_watch()
    js(shell, "document.querySelectorAll('.zv-form details').forEach((d) => d.open = true); return true;")
    w.both("account-form")
    w.press("Fermer")
    w.press("Bail Martin - compte")
    shell.wait_for("return !!document.querySelector('.zv-detail');")
    w.press("Modifier")
    shell.wait_for("return !!document.querySelector('.zv-form');")
    w.press("Vérifier avant envoi")
    shell.wait_for("return !!document.querySelector('.zv-confirmation');")
    w.both("account-confirmation")
    w.press("Annuler")
    w.press("Fermer")
    shell.wait_for("return !!document.querySelector('.zv-detail');")
    # The account dossier's deletion asked and answered "Annuler" at each size, the section read
    # to its end: the question shows whole, a Tab from it reaches "Annuler" first, and nothing
    # comes back under the pointer.
    for size in (NARROW, WIDE):
        w.resize(size)
        w.press("Supprimer", watch=QUICK_S)
        shell.wait_for("return !!document.querySelector('.zv-confirmation');")
        w.end_watch()
        checks.equal(walk(shell, "nextTab"), "Annuler", f"at {size[0]} px a Tab from the deletion's question reaches “Annuler” first")
        # Read to its end before it is answered.
        walk(shell, "scrollEnd", ".zv-confirmation")
        w.press("Annuler", watch=QUICK_S)
        shell.wait_for("return !document.querySelector('.zv-confirmation');")
        w.end_watch()

    # ---- The pull of the account's dossiers into the local ones: at 360 px, from the account's
    # section (no dossier shown keeps its place), nothing comes under the pointer as they come;
    # at 1280 px, four more pulled, they all show.
    w.resize(NARROW)
    w.press("Récupérer du compte")
    shell.wait_for(shown("3 dossier(s) récupéré(s)"))
    w.end_watch()
    w.press("Dossiers")
    more = [f"Compte {n}" for n in range(1, 5)]
    for title in more:
        control("POST", "/dossiers", {"add": {"title": title, "question": "", "notes": "", "internalReference": ""}})
    w.resize(WIDE)
    w.stays("Récupérer du compte", lambda: w.press("Récupérer du compte"),
            shown("4 dossier(s) récupéré(s)"), "the pulled dossiers come into the list")
    w.end_watch()
    checks.equal(walk(shell, "notWhole", more), [], "at 1280 px the four dossiers pulled show in the list")
    w.both("pulled")
    # Nine dossiers, some with long names: at 360 px each name shows whole, over its lines.
    w.resize(NARROW)
    checks.equal(walk(shell, "overflowing", ".sidebar__dossier-title"), [], "at 360 px the dossiers' names show whole in the sidebar")
    w.resize(WIDE)

    # ---- Dialogue: the preparation sheet, its notice, then an answer.
    w.press("Dialogue")
    shell.wait_for("return !!document.getElementById('draft-question');")
    w.end_watch()
    js(shell, TYPE, selector="#draft-question", text=QUESTION)
    w.press("Préparer ma question")
    shell.wait_for("return !!document.querySelector('.sheet');")
    walk(shell, "settle")
    checks.check(walk(shell, "inView", ".sheet"), "at 1280 px the new preparation sheet shows in view")
    checks.check(shell.eval("return !!document.activeElement?.closest('.sheet');"), "the focus goes to the new sheet")
    notice_share(shell, checks, WIDE, SHEET_READY)
    w.audit("sheet")
    # Prepared again on a narrow window: the notice leaves the new sheet to be read.
    w.resize(NARROW)
    w.press("Préparer ma question")
    notice_share(shell, checks, NARROW, SHEET_READY)
    # The notice goes after four seconds: the section read to its end stays where it is, and
    # "Obtenir un devis" with it, where the person's hand goes next.
    w.end_watch()
    read_to_end = js(shell, SCROLLER + " c.scrollTop = c.scrollHeight; return document.body.innerText.includes(v.notice);",
                     notice=SHEET_READY)
    at = walk(shell, "place", "Obtenir un devis")
    shell.wait_for("return !" + shown(SHEET_READY)[len("return "):], timeout=15)
    walk(shell, "settle")
    if read_to_end:
        after = walk(shell, "place", "Obtenir un devis")
        checks.equal(after[:2], at[:2], "at 360 px, the section read to its end, “Obtenir un devis” stays in its place as the notice goes")
    else:
        print("the notice went before the section was read to its end: its going was not watched")
    w.audit("sheet")
    w.resize(NARROW)
    js(shell, "document.querySelector('.question-form details').open = true; return true;")
    w.both("dialogue-details")
    w.end_watch()
    shell.wait_for("const box = document.querySelector('.dialogue-panel__consent input'); if (!box) return false;"
                   " if (!box.checked) box.click(); return box.checked;")
    # The quote takes 1.5 s, as long as a person waits before pressing again.
    control("POST", "/script", {"route": "POST /v1/app/dialogue/quotes", "delay_ms": 1500})
    w.press("Obtenir un devis")
    shell.wait_for(shown("Plafond de cette analyse"))
    w.both("dialogue-offer")
    # Asked again at 1280 px: the new offer shows whole too.
    w.resize(WIDE)
    w.press("Obtenir un devis")
    shell.wait_for("return !document.querySelector('.dialogue-panel__wait') && document.body.innerText.includes('Plafond de cette analyse');")
    w.end_watch()
    w.resize(NARROW)
    control("POST", "/script", {"route": "POST /v1/app/dialogue/requests/*/dispatch", "delay_ms": 4000})
    w.press("Accepter ce plafond et lancer l’analyse")
    shell.wait_for(shown("Analyse en cours…"))
    w.both("dialogue-wait")
    shell.wait_for(shown("Réponse à votre question"))
    w.both("dialogue-answer")
    # The answer saved at each size: the line that confirms it shows.
    for size in (NARROW, WIDE):
        w.resize(size)
        w.press(ANSWER_SAVE)
        wait_until(lambda: shell.call("save_dialog", action="inspect")["chooser"] is not None, "the save dialog to open")
        shell.call("save_dialog", action="choose", path=os.path.join(home, f"reponse-{size[0]}.txt"))
        shell.wait_for(shown(ANSWER_SAVED))
        w.end_watch()
        checks.check(walk(shell, "inView", ".answer-export__status"), f"at {size[0]} px the answer's save is confirmed in view")
    w.resize(NARROW)

    # ---- Sources: opened at its top, the citation's details readable, its button still.
    down = js(shell, SCROLLER + " c.scrollTop = c.scrollHeight; return c.scrollTop;")
    checks.check(down > 0, f"the answer was read down to its end ({down} px)")
    w.press("Sources")
    shell.wait_for("return !!document.querySelector('.sources-panel__item');")
    walk(shell, "settle")
    checks.equal(shell.eval(SCROLLER + " return c.scrollTop;"), 0, "at 360 px Sources opens at its top")
    widths = shell.eval("return [...document.querySelectorAll('.sources-panel__item dd')].filter((d) => d.offsetParent)"
                        ".map((d) => Math.round(d.getBoundingClientRect().width));")
    checks.check(widths and min(widths) >= 120, f"at 360 px the citation's details have room to be read: {widths}")
    w.stays("Ouvrir la source", lambda: w.press("Ouvrir la source"), "return [...document.querySelectorAll('.sources-panel [role=status]')].some((p) => p.textContent.includes('a été demandée'));", "the source opens")
    w.both("sources")

    # ---- Leaving the account; then the local work cleared.
    w.resize(NARROW)
    w.press("Réglages")
    shell.wait_for("return !!document.querySelector('dialog.modal--settings[open]');")
    walk(shell, "settle")
    at = walk(shell, "place", "Se déconnecter")
    w.press("Se déconnecter")
    shell.wait_for(f"return !!window.__walk.place({json.dumps('Se connecter')});")
    walk(shell, "settle")
    under = walk(shell, "under", at)
    checks.check(under is None, f"at 360 px after “Se déconnecter” no control waits under the pointer (found “{under}”)")
    w.audit("signed-out")
    # The connection changed at each size (signed in again in between): the focus stays in the window.
    for size in (NARROW, WIDE):
        w.resize(size)
        if size == WIDE:
            w.press("Se connecter", pointer=False)
            wait_until(lambda: shell.run(CONNECTED).get("value"), "the session to be connected again")
            w.press("Se déconnecter", pointer=False)
            shell.wait_for(f"return !!window.__walk.place({json.dumps('Changer la connexion')});")
        w.press("Changer la connexion")
        shell.wait_for(f"return !window.__walk.place({json.dumps('Changer la connexion')}) && !!window.__walk.place({json.dumps('Se connecter')});")
        w.end_watch()
    w.resize(NARROW)
    w.press("Effacer questions et dossiers locaux")
    shell.wait_for("return !!document.querySelector('dialog[open]') && document.body.innerText.includes('Effacer votre travail local ?');")
    w.both("clear-confirmation")
    w.press("Effacer mon travail local")
    shell.wait_for(shown("ont été effacés de cet espace"))
    notice_share(shell, checks, NARROW, "Vos questions et dossiers ont été effacés de cet espace.")
    w.end_watch()
    js(shell, "document.querySelector('.sidebar__foot button')?.focus(); return true;")
    w.audit("cleared")
    w.press("Dossiers")
    shell.wait_for(shown("Créez votre premier dossier"))
    w.both("no-dossier")
    w.end_watch()
except Exception:
    # What the last press met, when it was what stopped the walk.
    try:
        w.end_watch()
    except Exception as error:  # the walk has stopped already; its cause is raised below
        print(f"the last press's watch could not be read: {error}")
    if WALK_SHOTS:
        shell.call("screenshot", path=os.path.join(WALK_SHOTS, "stopped.png"), only_window=True)
    print("the window shows:\n" + (shell.eval("return document.getElementById('content')?.innerText ?? document.body.innerText;") or "")[:1500])
    raise
finally:
    print(json.dumps(w.found, ensure_ascii=False, indent=1), flush=True)
    shell.quit()

checks.finish()
