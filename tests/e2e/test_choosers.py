"""The file choosers of the production program as a person meets them, with the real pointer
and keys, GTK in French, on a screen of 1280 x 800 (ZORVIK_E2E_SCREEN, see run-e2e.sh): the
documents picker ("Ajouter des documents") and the save chooser of "Exporter les notes du
dossier", with the window at its first size and at 360 x 520.

Each chooser says what it is for, and opens in the folder a file was last picked from or saved
to in this run, else in the documents folder. One press on "Ouvrir" or "Enregistrer" acts,
even after typing the start of a name the folder holds while the chooser has the keyboard, as a
window manager gives it (GTK's list of matching names held the pointer, and took that press).
No page tooltip stays over a chooser or after it: the person rests the pointer on the export
button until its tooltip shows, then presses it.

A picture of each step goes to ZORVIK_E2E_SCREENSHOT_DIR (else the temporary folder)."""

import os
import subprocess
import tempfile
import time

from harness import Checks, ShellError, Unmet, start_keyring, wait_until
from pointer import Program, screenshot, xdotool
from seeding import seed_dossiers

SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
PICKER = "Ajouter des documents"
SAVER = "Enregistrer le texte"
EXPORT = "Exporter les notes du dossier"
SETTINGS = "Compte et réglages : Avocat"
PICKED = "bail-2024.txt"


def documents_home():
    """A home whose desktop names a documents folder; in it a case folder, "Martin", holding the
    piece to add, and beside both a text whose name starts as the names typed below do."""
    home = tempfile.mkdtemp(prefix="zorvik-e2e-choosers-")
    documents = os.path.join(home, "Documents")
    martin = os.path.join(documents, "Martin")
    os.makedirs(martin)
    os.makedirs(os.path.join(home, "config"))
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    for folder, name in ((martin, PICKED), (martin, "notes-martin.txt"), (documents, "notes-martin-2023.txt")):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write("Bail commercial du 1er mars 2024.\n")
    return home, documents, martin


def shot(name):
    time.sleep(0.4)  # what has just appeared draws itself first
    screenshot(os.path.join(SHOTS, f"zorvik-choosers-{name}.png"))


def x_windows():
    """The program's windows showing on the screen (X windows of its class), each as
    {"id", "name", "x", "y", "width", "height"}."""
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "zorvik"], capture_output=True, text=True)
    found = []
    for window in run.stdout.split():
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True)
        values = dict(line.split("=", 1) for line in shape.stdout.split() if "=" in line)
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()
        found.append({"id": window, "name": name, **{k.lower(): int(values.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT")}})
    return found


def chooser(program):
    """The open chooser as the accessibility bus shows it (its name is its title), and its X window."""
    def probe():
        nodes = program.find(role="file chooser")
        windows = [w for w in x_windows() if nodes and (w["width"], w["height"]) == tuple(nodes[0].box()[2:])]
        return [(nodes[0], windows[0])] if windows else Unmet(f"no chooser; the windows show:\n{program.shown()}")
    return wait_until(probe, "a chooser", interval=0.1)[0]


def chooser_gone(program):
    wait_until(lambda: not program.find(role="file chooser"), "the chooser to close", interval=0.1)


def strays(shown=None):
    """The program's windows showing besides its main window and the chooser SHOWN (an X window):
    a tooltip, a list of names; each as its name and place."""
    return [f"{w['name']!r} {w['width']}x{w['height']} at {w['x']},{w['y']}" for w in x_windows()
            if w["name"] != "ZORVIK" and (shown is None or w["id"] != shown["id"])]


def strays_for(shown=None, seconds=1.5):
    """The stray windows seen at any time within SECONDS (GTK shows a tooltip after a while)."""
    seen = set()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen.update(strays(shown))
        time.sleep(0.1)
    return sorted(seen)


def shown_folder(program, title):
    """The folder the chooser shows: the checked button of its path bar, once it has settled."""
    last = []

    def probe():
        names = [n.name for n in program.find(role="toggle button", window=title) if n.checked()]
        settled = len(names) == 1 and last == names
        last[:] = names
        return names if settled else Unmet(f"the path bar's checked buttons {names}")
    try:
        return wait_until(probe, f"the folder of {title!r}", interval=0.2)[0]
    except ShellError as error:
        return str(error)


def double_click(program, role, name, window):
    node = program.wait_for(f"the {role} {name!r}", role=role, name=name, window=window)
    x, y, w, h = node.box()
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
    time.sleep(0.05)
    xdotool("click", "--repeat", "2", "--delay", "80", "1")


def hover_until_tooltip(node):
    """Rests the pointer on NODE until a tooltip shows (or 3 s went by); answers what showed."""
    x, y, w, h = node.box()
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
    try:
        return wait_until(lambda: strays(), "the tooltip", timeout=3, interval=0.1)
    except ShellError:
        return []


def pressed_once(program, what, name, title, done):
    """Presses the chooser's button NAME once with the real pointer; whether DONE came true within
    a few seconds. If not, presses again so that the scenario goes on."""
    program.click("push button", name, window=title)
    try:
        wait_until(done, what, timeout=10)
        return True
    except ShellError:
        program.click("push button", name, window=title)
        wait_until(done, f"{what}, after a second press")
        return False


def export_notes(program, checks, size, folders, typed):
    """Exports the dossier's notes as a person does at SIZE: rests on the export button until its
    tooltip shows, presses it, gives the chooser the keyboard (as a window manager does with a new
    window), types TYPED over the proposed name and presses "Enregistrer" once. FOLDERS maps the
    names the path bar shows to folders. Answers the folder the chooser showed."""
    button = program.scroll_to("push button", EXPORT, over=program.find("document web", "ZORVIK")[0])
    tooltip = hover_until_tooltip(button)
    checks.check(tooltip, f"{size}: resting on the export button brings its tooltip: {tooltip}")
    xdotool("click", "1")
    node, window = chooser(program)
    checks.equal(node.name, SAVER, f"{size}: the save chooser's title")
    shown = shown_folder(program, node.name)
    checks.equal(strays_for(window), [], f"{size}: no tooltip over the open save chooser")
    shot(f"{size}-save")
    xdotool("windowfocus", "--sync", window["id"])
    xdotool("type", "--delay", "80", typed)  # over the proposed name, which is selected
    time.sleep(0.8)  # GTK's list of matching names comes 0.3 s after the last key
    listed = strays(window)
    shot(f"{size}-save-typed")
    saved = os.path.join(folders.get(shown, "/nowhere"), typed + ".txt")
    once = pressed_once(program, f"{saved} to be written", "Enregistrer", node.name, lambda: os.path.exists(saved))
    checks.check(once, f"{size}: one press on Enregistrer saved the text (what showed over the chooser: {listed})")
    chooser_gone(program)
    return shown


def picker_again(program, checks, size, why):
    """Opens the picker at SIZE: in Martin (WHY), under its title; then "Annuler"."""
    program.scroll_to("push button", PICKER, over=program.find("document web", "ZORVIK")[0], up=True)
    program.click("push button", PICKER)
    node, _ = chooser(program)
    checks.equal((node.name, shown_folder(program, node.name)), (PICKER, "Martin"),
                 f"{size}: the picker opens in Martin, {why}, under its title")
    shot(f"{size}-picker-again")
    program.click("push button", "Annuler", window=node.name)
    chooser_gone(program)


def main():
    checks = Checks("choosers")
    home, documents, martin = documents_home()
    start_keyring(home)
    seeded, _ = seed_dossiers(home, 1, end="")
    if not seeded.get("ok"):
        raise ShellError(f"the workspace cannot be seeded: {seeded}")
    folders = {"Documents": documents, "Martin": martin}
    program = Program(home, env={"LANGUAGE": "fr"})
    try:
        program.wait_for("the desktop", role="push button", name=SETTINGS)
        dossier = program.wait_for("the dossier in the sidebar", role="toggle button", contains="Dossier 1")
        program.click("toggle button", dossier.name)

        # ---- The picker: in the documents folder first, titled; a piece picked in "Martin".
        program.click("push button", PICKER, what="the dossier's documents are ready")
        node, _ = chooser(program)
        checks.equal(node.name, PICKER, "the picker's title")
        first = shown_folder(program, node.name)
        checks.equal(first, "Documents", "nothing chosen yet: the picker opens in Documents")
        shot("wide-picker")
        if first != "Documents":  # the person goes there by the places on the left
            program.click("label", "Documents", window=node.name)
        double_click(program, "table cell", "Martin", node.name)
        checks.equal(shown_folder(program, node.name), "Martin", "the person went into Martin")
        program.click("table cell", PICKED, window=node.name)
        checks.check(pressed_once(program, "the picker to close", "Ouvrir", node.name,
                                  lambda: not program.find(role="file chooser")), "one press on Ouvrir picked the file")
        program.wait_for("the piece added", role="toggle button", contains=PICKED)
        shot("wide-picked")

        # ---- Again: it opens where the piece came from.
        picker_again(program, checks, "wide", "where the piece came from")

        # ---- The save chooser, where the piece came from; "notes-m" starts "notes-martin.txt"
        # (and "notes-martin-2023.txt" in Documents).
        shown = export_notes(program, checks, "wide", folders, "notes-m")
        checks.equal(shown, "Martin", "wide: the save chooser opens where the piece came from")
        shot("wide-saved")

        # ---- The smallest window. The pointer ends on "Enregistrer", out of the window: no
        # tooltip may show then.
        main_window = [w for w in x_windows() if w["name"] == "ZORVIK"][0]
        xdotool("windowsize", "--sync", main_window["id"], 360, 520)
        page = lambda: program.find("document web", "ZORVIK")[0].box()[2:]  # noqa: E731
        wait_until(lambda: page() == (360, 520) or Unmet(f"the page at {page()}"), "the page drawn at 360 x 520")
        time.sleep(0.3)
        shown = export_notes(program, checks, "narrow", folders, "notes-ma")
        checks.equal(shown, "Martin", "narrow: the save chooser opens where the last text went")
        checks.equal(strays_for(), [], "narrow: no tooltip once the save chooser has closed, the pointer outside")
        shot("narrow-saved")
        picker_again(program, checks, "narrow", "where the last text went")
        # The keyboard went to the chooser, which has gone: back to the window, as a window manager does.
        xdotool("windowfocus", "--sync", main_window["id"])
        program.key("ctrl+q")
        checks.equal(program.wait_end(), 0, "the program ends normally")
    except Exception:
        print(f"the windows showed:\n{program.shown()}", flush=True)
        shot("failed")
        raise
    finally:
        program.kill()
        report = program.sanitizer_report()
        checks.check(not report, f"no sanitizer report: {report}")
    checks.finish()


if __name__ == "__main__":
    main()
