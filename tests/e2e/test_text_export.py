"""Saving a text through the save panel in the real program: the test shell
answers the file chooser and the replace question as a user would.
Usage: test_text_export.py saves | teardown | save_road
save_road expects a screen of 1280 x 800 (ZORVIK_E2E_SCREEN, see run-e2e.sh)."""

import json
import os
import sys
import tempfile
import time

from harness import Checks, ShellError, TestShell, Unmet, inside, wait_until

UNCONFIRMED = "TEXT_EXPORT_UNCONFIRMED"
SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
TEXT = "Réponse ✓ 𝄞 «citation»\r\nligne 2\t\u0001 fin"
SAVE_TITLE = "Enregistrer le texte"
PICKER_TITLE = "Ajouter des documents"

# Starts save_zorvik_text from the page and leaves it running; its outcome is
# collected in window.__saves[requestId].
START = """
const [fields] = arguments_;
const requestId = fields.requestId || crypto.randomUUID();
const text = fields.text;
const input = {requestId, filename: `zorvik-reponse-${crypto.randomUUID()}.txt`,
               mimeType: 'text/plain;charset=utf-8', encoding: 'utf-8', text,
               byteLength: new TextEncoder().encode(text).length, expiresAt: Date.now() + fields.windowMs};
window.__saves = window.__saves || {};
window.__saves[requestId] = null;
window.__ZORVIK__.invoke('save_zorvik_text', {input}).then(
  value => { window.__saves[requestId] = {ok: true, value}; },
  error => { window.__saves[requestId] = {ok: false, error}; });
return {requestId, filename: input.filename};
"""


def start_save(shell, text=TEXT, window_ms=60000, request_id=None):
    fields = {"text": text, "windowMs": window_ms, "requestId": request_id}
    return shell.eval("const arguments_ = %s;\n%s" % (json.dumps([fields]), START))


def outcome(shell, request_id, timeout=None):
    """The save's outcome, once it has one; a refusal "at once" is waited for 20 s, far less than
    the 60 s a save stays open, so that a save left waiting never passes for one refused."""
    try:
        return wait_until(lambda: shell.eval("return window.__saves[%s]" % json.dumps(request_id)),
                          f"the outcome of save {request_id}", timeout=timeout)
    except ShellError as error:
        return {"ok": False, "error": str(error)}


def dialog(shell):
    return shell.call("save_dialog", action="inspect")


def wait_dialog(shell, part, present=True):
    def probe():
        found = dialog(shell)
        if (found[part] is not None) == present:
            return [found[part]]
        return Unmet(f"the dialog {found}")
    return wait_until(probe, f"the {part} to {'open' if present else 'close'}")[0]


def shown_folder(shell):
    """The folder the open chooser shows, once it has set it up (it does so after it shows)."""
    try:
        return wait_until(lambda: (dialog(shell)["chooser"] or {}).get("folder"), "the chooser's folder")
    except ShellError:
        return None


def stays(probe, seconds=2.0):
    """Whether PROBE keeps answering true for SECONDS: the file chooser sets up its folder after it shows."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not probe():
            return False
        time.sleep(0.05)
    return True


def placed_chooser(shell):
    """The chooser that shows, once it is on the screen with its buttons laid out: two readings in
    a row find the same places."""
    last = []

    def probe():
        chooser = dialog(shell)["chooser"]
        places = chooser and [chooser[k] for k in ("placement", "accept_button", "cancel_button")]
        settled = bool(places) and places[1] is not None and last == [places]
        last[:] = [places]
        return [chooser] if settled else Unmet(f"the chooser {chooser}")
    return wait_until(probe, "the chooser on the screen", interval=0.2)[0]


def screenshot(shell, name):
    """The whole screen; the wait lets a window that has just appeared draw itself first."""
    time.sleep(0.5)
    shell.call("screenshot", path=os.path.join(SHOTS, name))


def check_on_screen(checks, chooser, what):
    """The chooser's frame and its two buttons lie inside the screen's work area."""
    area = ((chooser or {}).get("placement") or {}).get("workarea")
    if area is None:
        return checks.check(False, f"{what}: shown on a screen: {chooser}")
    checks.equal((area["width"], area["height"]), (1280, 800), f"{what}: the screen is 1280 x 800")
    checks.check(inside(chooser["placement"]["frame"], area), f"{what} fits the screen: {chooser['placement']}")
    for button in ("accept_button", "cancel_button"):
        checks.check(inside(chooser[button], area), f"{what}: its {button} on the screen: {chooser[button]}")


def saved(text):
    return {"ok": True, "value": {"status": "saved", "bytesWritten": len(text.encode("utf-8"))}}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def home_with_documents():
    """A home whose desktop names a documents folder of its own (xdg-user-dirs)."""
    home = TestShell.new_home()
    documents = os.path.join(home, "Mes documents")
    os.makedirs(documents)
    os.makedirs(os.path.join(home, "config"))
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Mes documents"\n')
    return home, documents


def saves_scenario(checks):
    folder = tempfile.mkdtemp(prefix="zorvik-saves-")
    home, documents = home_with_documents()
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()

        # The chooser as the user sees it, then a save to a new file.
        started = start_save(shell)
        chooser = wait_dialog(shell, "chooser")
        checks.equal(chooser["name"], started["filename"], "the proposed name")
        checks.equal(shown_folder(shell), documents, "the chooser opens in the documents folder")
        checks.equal(chooser["title"], SAVE_TITLE, "the chooser says what it is for")
        checks.equal(len(chooser["filters"]), 1, "one filter, plain text only")
        checks.equal((chooser["save_mode"], chooser["create_folders"], chooser["modal"], chooser["has_parent"]),
                     (True, True, False, False), "a save chooser of its own, folders may be made")
        target = os.path.join(folder, "réponse.txt")
        shell.call("save_dialog", action="choose", path=target)
        checks.equal(outcome(shell, started["requestId"]), saved(TEXT), "saved with its byte count")
        checks.equal(read(target), TEXT.encode("utf-8"), "the file holds exactly the UTF-8 bytes")
        checks.equal(sorted(os.listdir(folder)), ["réponse.txt"], "no temporary file left beside it")

        # Dismissing the chooser is an answer, not an error. The chooser opens where the last
        # text went.
        started = start_save(shell)
        wait_dialog(shell, "chooser")
        checks.equal(shown_folder(shell), folder, "the next chooser opens in the folder of the last save")
        shell.call("save_dialog", action="dismiss")
        checks.equal(outcome(shell, started["requestId"]), {"ok": True, "value": {"status": "cancelled"}},
                     "dismissed chooser")

        # A cancel command while the chooser is open closes it.
        started = start_save(shell)
        wait_dialog(shell, "chooser")
        cancelled = shell.invoke("cancel_zorvik_text", {"requestId": started["requestId"]})
        checks.equal(cancelled, {"ok": True, "value": None}, "cancel answers null")
        checks.equal(wait_dialog(shell, "chooser", present=False), None, "the cancel closed the chooser")
        checks.equal(outcome(shell, started["requestId"]), {"ok": False, "error": UNCONFIRMED}, "cancelled save")

        # A second save while one is open is refused at once; the first goes on.
        first = start_save(shell)
        wait_dialog(shell, "chooser")
        second = start_save(shell)
        checks.equal(outcome(shell, second["requestId"], timeout=20), {"ok": False, "error": UNCONFIRMED},
                     "a second save at the same time")
        checks.check(dialog(shell)["chooser"] is not None, "the first chooser stays open")
        shell.call("save_dialog", action="dismiss")
        checks.equal(outcome(shell, first["requestId"]), {"ok": True, "value": {"status": "cancelled"}},
                     "the first save still answers")

        # An existing file is replaced only once the user confirmed it.
        existing = os.path.join(folder, "existant.txt")
        write(existing, b"ancien contenu")
        started = start_save(shell)
        wait_dialog(shell, "chooser")
        shell.call("save_dialog", action="choose", path=existing)
        question = wait_dialog(shell, "question")
        checks.check("existant.txt" in (question["text"] or ""), f"the question names the file: {question}")
        checks.equal(read(existing), b"ancien contenu", "untouched while the question is open")
        shell.call("save_dialog", action="keep")
        wait_dialog(shell, "chooser")
        checks.equal(read(existing), b"ancien contenu", "not replaced: back to the chooser")
        shell.call("save_dialog", action="choose", path=existing)
        wait_dialog(shell, "question")
        shell.call("save_dialog", action="replace")
        checks.equal(outcome(shell, started["requestId"]), saved(TEXT), "replaced once confirmed")
        checks.equal(read(existing), TEXT.encode("utf-8"), "the replaced file holds the new text")

        # A name without ".txt" gets it.
        started = start_save(shell, text="notes")
        wait_dialog(shell, "chooser")
        shell.call("save_dialog", action="choose", path=os.path.join(folder, "notes"))
        checks.equal(outcome(shell, started["requestId"]), saved("notes"), "saved under a bare name")
        checks.check(os.path.exists(os.path.join(folder, "notes.txt")) and
                     not os.path.exists(os.path.join(folder, "notes")), "the bare name got .txt")

        # A bare name whose .txt file exists stands for that file: the same
        # question as for the name typed in full, and nothing saved without it.
        write(os.path.join(folder, "nom.txt"), b"ancien contenu")
        started = start_save(shell, text="nouveau")
        wait_dialog(shell, "chooser")
        shell.call("save_dialog", action="choose", path=os.path.join(folder, "nom"))
        question = wait_dialog(shell, "question")
        checks.check("nom.txt" in (question["text"] or ""), f"the question names nom.txt: {question}")
        shell.call("save_dialog", action="keep")
        wait_dialog(shell, "chooser")
        checks.equal(read(os.path.join(folder, "nom.txt")), b"ancien contenu", "nom.txt kept: back to the chooser")
        shell.call("save_dialog", action="choose", path=os.path.join(folder, "nom"))
        wait_dialog(shell, "question")
        shell.call("save_dialog", action="replace")
        checks.equal(outcome(shell, started["requestId"]), saved("nouveau"), "nom.txt replaced once confirmed")
        checks.equal(read(os.path.join(folder, "nom.txt")), b"nouveau", "nom.txt holds the new text")
        checks.check(not os.path.exists(os.path.join(folder, "nom")), "no file without the extension")

        # A write that fails reports no result.
        started = start_save(shell)
        wait_dialog(shell, "chooser")
        shell.call("save_dialog", action="choose", path="/proc/zorvik-refus.txt")
        checks.equal(outcome(shell, started["requestId"]), {"ok": False, "error": UNCONFIRMED}, "a failed write")

        # No answer before the expiry: the chooser closes by itself, and the
        # id stays refused.
        started = start_save(shell, window_ms=2000)
        wait_dialog(shell, "chooser")
        checks.equal(outcome(shell, started["requestId"]), {"ok": False, "error": UNCONFIRMED}, "expired save")
        checks.equal(wait_dialog(shell, "chooser", present=False), None, "the expired chooser closed")
        again = start_save(shell, request_id=started["requestId"])
        checks.equal(outcome(shell, again["requestId"], timeout=20), {"ok": False, "error": UNCONFIRMED},
                     "the expired id is refused")
        checks.equal(dialog(shell)["chooser"], None, "no chooser for a refused id")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def teardown_scenario(checks):
    shell = TestShell()
    try:
        shell.wait_loaded()
        started = start_save(shell)
        wait_dialog(shell, "chooser")
        checks.equal(shown_folder(shell), shell.home, "no documents folder named: the chooser opens in the home folder")
        shell.call("reload")
        checks.equal(wait_dialog(shell, "chooser", present=False), None, "the teardown closed the chooser")
        checks.equal(outcome(shell, started["requestId"]), {"ok": False, "error": UNCONFIRMED},
                     "the open save ends in the error")
        later = start_save(shell)
        checks.equal(outcome(shell, later["requestId"], timeout=20), {"ok": False, "error": UNCONFIRMED},
                     "a save after the teardown")
        checks.equal(dialog(shell)["chooser"], None, "no chooser after the teardown")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


# A file field of the page's own, clicked as a person clicks it, opens the shell's file chooser.
FILE_FIELD = """
const field = document.createElement('input');
field.type = 'file';
field.style = 'position: fixed; left: 10px; top: 10px; width: 120px; height: 40px; z-index: 2147483647';
document.body.appendChild(field);
const r = field.getBoundingClientRect();
return [r.left + r.width / 2, r.top + r.height / 2];
"""


def save_road_scenario(checks):
    """The road of a person who refuses to replace a file, on a screen 800 pixels high."""
    folder = tempfile.mkdtemp(prefix="zorvik-road-")
    existing = os.path.join(folder, "nom.txt")
    write(existing, b"ancien contenu")
    # The program's working folder is one of its own, so that a file saved there is seen.
    working = tempfile.mkdtemp(prefix="zorvik-working-")
    os.chdir(working)
    home, documents = home_with_documents()
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        started = start_save(shell, text="nouveau")
        wait_dialog(shell, "chooser")
        checks.equal(shown_folder(shell), documents, "the chooser opens in the documents folder")
        check_on_screen(checks, placed_chooser(shell), "the save chooser")
        screenshot(shell, "zorvik-save-chooser.png")

        # "nom" stands for the nom.txt that is there: the question, over the window, holding it.
        shell.call("save_dialog", action="choose", path=os.path.join(folder, "nom"))
        question = wait_dialog(shell, "question")
        checks.check("nom.txt" in (question["text"] or ""), f"the question names nom.txt: {question}")
        checks.equal((question["parent"], question["modal"]), ("main", True),
                     "the question belongs to the main window and holds it")
        placement = question["placement"]
        checks.check(placement is not None and inside(placement["frame"], placement["workarea"]),
                     f"the question on the screen: {placement}")
        screenshot(shell, "zorvik-save-question.png")

        # Not replaced: the chooser comes back where the person was, with what they typed.
        shell.call("save_dialog", action="keep")
        back = wait_dialog(shell, "chooser")
        checks.equal(read(existing), b"ancien contenu", "nom.txt kept")
        checks.check(stays(lambda: (dialog(shell)["chooser"] or {}).get("folder") == folder),
                     f"the chooser comes back in the same folder: {dialog(shell)['chooser']}")
        checks.equal(back["name"], "nom", "with the name the person typed")
        checks.equal(back["title"], SAVE_TITLE, "and with its title")

        # The next "nom", typed in the folder shown, asks again (and whatever it does, the
        # scenario goes on to see where the text went).
        shell.call("save_dialog", action="save_name", name="nom")

        def asked_or_ended():
            found = dialog(shell)
            if found["question"] is not None:
                return [found["question"]]
            ended = shell.eval("return window.__saves[%s]" % json.dumps(started["requestId"]))
            return [None] if ended else Unmet(f"the dialog {found}")
        question = wait_until(asked_or_ended, "the question, or the save's end")[0]
        checks.check(question is not None and "nom.txt" in (question["text"] or ""),
                     f"the next nom asks again: {question}")
        if question is not None:
            shell.call("save_dialog", action="keep")
            wait_dialog(shell, "chooser")
            checks.check(stays(lambda: (dialog(shell)["chooser"] or {}).get("folder") == folder),
                         "back in the same folder again")
            shell.call("save_dialog", action="dismiss")
        checks.equal(outcome(shell, started["requestId"]), {"ok": True, "value": {"status": "cancelled"}},
                     "the save ends dismissed")
        checks.equal(read(existing), b"ancien contenu", "nom.txt was never replaced")
        checks.equal(sorted(os.listdir(folder)), ["nom.txt"], "nothing else written beside it")
        checks.equal(os.listdir(working), [], "nothing written in the working folder")

        # The documents picker's chooser fits the screen too.
        centre = shell.eval(FILE_FIELD)
        shell.call("click", x=centre[0], y=centre[1])
        picker = placed_chooser(shell)
        checks.equal((picker["save_mode"], picker["title"]), (False, PICKER_TITLE), "an open chooser, titled")
        checks.equal(shown_folder(shell), documents,
                     "nothing saved or picked yet in this run: the picker opens in the documents folder")
        check_on_screen(checks, picker, "the open chooser")
        screenshot(shell, "zorvik-open-chooser.png")
        shell.call("save_dialog", action="dismiss")
        wait_dialog(shell, "chooser", present=False)
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def main():
    name = sys.argv[1]
    checks = Checks(f"text export {name}")
    {"saves": saves_scenario, "teardown": teardown_scenario, "save_road": save_road_scenario}[name](checks)
    checks.finish()


main()
