"""The page's web process ends under the person's hands (killed on purpose)
in the production program: the window says so in French, in a native message
over it, before the program ends; pressing its button ends the program with a
failure status and the notice on standard error; and at the next start the
stored workspace is whole, with the note the person typed just before."""

import json
import os
import signal
import tempfile

from harness import Checks, TestShell, start_keyring, wait_until
from seeding import seed_dossiers
from pointer import Program, screenshot, xdotool

SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
TITLE = "La page de ZORVIK s’est arrêtée"
TEXT = "Votre travail enregistré sur cet ordinateur est conservé. ZORVIK va se fermer ; relancez-le pour le retrouver."
NOTICE = ("ZORVIK s'est arrêté : le moteur de la page a cessé de fonctionner. "
          "Les données enregistrées sur cet ordinateur sont conservées ; relancez ZORVIK.")
TYPED = " Audience le 4 mai."

# The stored workspace as the page reads it at start, with the page's own key.
STORED = """
const sealed = localStorage.getItem('zorvik.workspace.encrypted.v1');
const record = JSON.parse(await m.protection.openText(m.protection.protectedKey(), sealed));
return record.dossiers.map((d) => ({title: d.title, notes: d.notes, reference: d.reference}));
"""


def stored(home):
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        shell.page_started()
        outcome = shell.run(STORED)
        return outcome["value"] if outcome.get("ok") else outcome
    finally:
        shell.quit()


def inside(box, frame):
    x, y, w, h = box
    fx, fy, fw, fh = frame
    return fx <= x and fy <= y and x + w <= fx + fw and y + h <= fy + fh


checks = Checks("page_ended")
home = tempfile.mkdtemp(prefix="zorvik-e2e-ended-")
start_keyring(home)
seeded, _ = seed_dossiers(home, 3, end="")
checks.check(seeded["ok"], "three dossiers are stored")
before = stored(home)

program = Program(home)
try:
    # The person opens the first dossier's notes and types at their end.
    program.click("toggle button", "Dossier 1", what="the dossier in the sidebar")
    notes = program.wait_for("the notes' button", role="toggle button", contains="Notes")
    program.click("toggle button", notes.name)
    field = program.wait_for("the notes' field", role="entry", contains="Notes")
    program.click("entry", field.name)
    xdotool("key", "--clearmodifiers", "ctrl+End")
    xdotool("type", "--delay", "30", TYPED)
    wait_until(lambda: TYPED.strip() in program.find("entry", field.name)[0].text(), "the typed note in its field")
    frame = program.find("frame", "ZORVIK")[0].box()

    victims = program.web_processes()
    checks.equal(len(victims), 1, "the page's one web process")
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    alert = program.wait_for("the message in the window", role="alert")
    shown = alert.text()
    checks.check(TITLE in shown and TEXT in shown, f"the message says the page stopped and the work is kept: {shown!r}")
    checks.check(inside(alert.box(), frame), f"the message stands over the window: {alert.box()} in {frame}")
    checks.equal(program.proc.poll(), None, "the program waits while the message shows")
    path = os.path.join(SHOTS, "zorvik-page-ended.png")
    screenshot(path)
    print(f"the window with its message: {path}", flush=True)

    program.click("push button", "OK", what="the message's button")
    checks.equal(program.wait_end(), 1, "the program ends with a failure status once the message is read")
    checks.check(NOTICE in program.stderr(), f"the notice on standard error: {program.stderr()[-500:]!r}")
finally:
    program.kill()
checks.check(not program.sanitizer_report(), f"no sanitizer report from the program:\n{program.sanitizer_report()}")

after = stored(home)
expected = [dict(before[0], notes=before[0]["notes"] + TYPED)] + before[1:]
checks.equal(json.dumps(after, ensure_ascii=False), json.dumps(expected, ensure_ascii=False),
             "the stored workspace is whole at the next start, with the typed note")
checks.finish()
