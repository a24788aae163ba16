"""The page's web process ends under the person's hands (killed on purpose)
in the production program: the window says so in French, in a native message
over it, before the program ends; pressing its button ends the program with a
failure status and the notice on standard error; and at the next start the
stored workspace is whole, with the note the person typed just before."""

import os
import signal
import tempfile

from harness import Checks, TestShell, inside, start_keyring, wait_until
from seeding import seed_dossiers, stored_workspace
from pointer import Program, screenshot, xdotool

DOSSIERS = 3

SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
TITLE = "La page de ZORVIK s’est arrêtée"
TEXT = "Votre travail enregistré sur cet ordinateur est conservé. ZORVIK va se fermer ; relancez-le pour le retrouver."
NOTICE = ("ZORVIK s’est arrêté : le moteur de la page a cessé de fonctionner. "
          "Les données enregistrées sur cet ordinateur sont conservées ; relancez ZORVIK.")
TYPED = " Audience le 4 mai."


def stored(home):
    """The workspace as a start of the program finds it stored, with the page's own key."""
    shell = TestShell(home=home)
    try:
        return stored_workspace(shell, DOSSIERS)
    finally:
        shell.quit()


checks = Checks("page_ended")
home = tempfile.mkdtemp(prefix="zorvik-e2e-ended-")
start_keyring(home)
seeded, _ = seed_dossiers(home, DOSSIERS, end="")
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
checks.equal(after["note"], before["note"] + TYPED, "the typed note is stored at the next start")
checks.equal(after["rest"], before["rest"], "every other dossier and field is stored as it was")
checks.finish()
