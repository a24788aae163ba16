"""The production program at its smallest size, 360 x 520, with the real
pointer and keys: the person signs in from the settings, closes them,
double-clicks "Changer de profil" in them (the welcome comes and the second
press chooses no profile), goes back to the work, opens the first dossier's
information card and asks to delete the dossier. The
question's answer "Supprimer le dossier local" shows inside the question's
window, and is pressed there without the wheel being turned once the
question is open: the dossier goes. The sibling application's invitation,
which came after the settings closed, shows every button inside the window,
and is answered "Plus tard" with the pointer: it goes and does not come back.
Usage: test_pointer_small_window.py"""

import os
import tempfile
import time

from harness import Checks, ShellError, Unmet, control, inside, move_pointer, start_keyring, wait_until, xdotool
from pointer import Atspi, Program, screenshot
from seeding import seed_dossiers

SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
SMALLEST = (360, 520)
SETTINGS = "Compte et réglages : Avocat"
SETTINGS_CONNECTED = "Compte et réglages : connecté"
QUESTION = "Supprimer ce dossier local ?"
CARD = "L’app Les Tessil"
CARD_BUTTONS = ("Voir dans l’App Store", "Plus tard", "Ne plus proposer")


def meets(box, other):
    x, y, w, h = box
    ox, oy, ow, oh = other
    return x < ox + ow and ox < x + w and y < oy + oh and oy < y + h


def card_box(program):
    """The invitation's box while it shows, else None."""
    cards = [n for n in program.find(name=CARD) if n.role not in ("push button", "heading", "toggle button")]
    return cards[0].box() if cards else None


def reach(program, name, what, above=None):
    """Turns the wheel over the top of the content area until the enabled control NAME shows
    inside the page and clear of the invitation (and above the height ABOVE, when given);
    answers it."""
    page = program.page()
    # Over the content area, right of the sidebar (150 px wide at this size).
    move_pointer(page[0] + 250, page[1] + 110)

    def probe():
        card = card_box(program)
        seen = []
        for node in program.find(name=name):
            box = node.box()
            seen.append(box)
            if (node.enabled() and box[2] > 0 and inside(box, page) and (card is None or not meets(box, card))
                    and (above is None or box[1] + box[3] <= above)):
                return node
        xdotool("click", "5")
        return Unmet(f"“{name}” not yet in view and clear of the invitation (at {seen}, the invitation at {card})")
    return wait_until(probe, what, interval=0.3)


def pressed_profiles(program):
    """The profile cells of the welcome shown as pressed."""
    found = []
    for node in program.find(role="toggle button"):
        states = node.accessible.get_state_set()
        if states.contains(Atspi.StateType.PRESSED) or states.contains(Atspi.StateType.CHECKED):
            found.append(node.name)
    return found


def press(program, node):
    x, y, w, h = node.box()
    move_pointer(x + w // 2, y + h // 2)
    time.sleep(0.05)
    xdotool("click", "1")


checks = Checks("pointer_small_window")
home = tempfile.mkdtemp(prefix="zorvik-e2e-small-")
start_keyring(home)
control("POST", "/reset")
control("POST", "/sign-in", {"outcome": "code"})
seeded, _ = seed_dossiers(home, 3, end="")
checks.check(seeded.get("ok"), f"three dossiers are stored: {seeded}")

program = Program(home)
try:
    program.wait_for("the desktop", role="push button", name=SETTINGS)
    program.resize(SMALLEST, SMALLEST)
    page = program.page()

    # Signed in from the settings, which then close with Escape.
    program.click("push button", SETTINGS)
    program.click("push button", "Se connecter", what="the settings offer to sign in")
    program.wait_for("signed in", role="push button", name="Se déconnecter")
    program.key("Escape")
    wait_until(lambda: not program.find("push button", "Se déconnecter"), "the settings to close")

    # "Changer de profil" double-clicked: the welcome comes, its second press chooses nothing.
    program.click("push button", SETTINGS_CONNECTED)
    answers = program.wait_for("the settings' answers", role="push button", name="Exporter tout en texte")
    change = reach(program, "Changer de profil", "“Changer de profil” in view in the settings, above its answers",
                   above=answers.box()[1])
    x, y, w, h = change.box()
    move_pointer(x + w // 2, y + h // 2)
    time.sleep(0.05)
    xdotool("click", "--repeat", "2", "--delay", "80", "1")
    program.wait_for("the welcome", role="push button", name="Revenir à mon travail")
    time.sleep(1)
    checks.equal(pressed_profiles(program), ["Avocat"], "after a double click on “Changer de profil” the profile is still “Avocat”")
    screenshot(os.path.join(SHOTS, "pointer-small-window-welcome.png"))
    program.click("push button", "Revenir à mon travail")
    program.wait_for("the desktop again", role="push button", name=SETTINGS_CONNECTED)

    # The first dossier's information card, and its deletion.
    program.click("toggle button", "Dossier 1", what="the dossier in the sidebar")
    press(program, reach(program, "Informations du dossier", "the dossier's information button in view"))
    press(program, reach(program, "Supprimer le dossier", "the dossier's deletion in view"))
    dialog = program.wait_for("the deletion question", role="dialog", name=QUESTION)
    # From here on no wheel turns: the answer must be there as the window opened.
    time.sleep(0.5)
    frame = dialog.box()
    answers = [n for n in program.find("push button", "Supprimer le dossier local") if n.enabled()]
    answer = answers[0] if answers else None
    checks.check(answer is not None and inside(answer.box(), frame) and inside(answer.box(), page),
                 f"“Supprimer le dossier local” shows inside its window ({answer.box() if answer else None}"
                 f" in {frame}, page {page})")
    if answer is not None:
        press(program, answer)
    gone = True
    try:
        wait_until(lambda: not program.find("dialog", QUESTION) and not program.find("toggle button", "Dossier 1"),
                   "the question to close and the dossier to go", timeout=10)
    except ShellError as error:
        gone = False
        print(f"the deletion did not happen: {error}", flush=True)
    checks.check(gone, "the press on “Supprimer le dossier local” deleted the dossier")
    if not gone:
        program.key("Escape")

    # The invitation: the pointer leaves the place where the question was, and the card shows.
    move_pointer(page[0] + page[2] // 2, page[1] + 20)
    program.wait_for("the invitation", role="push button", name="Plus tard", timeout=15)
    time.sleep(0.6)
    for name in CARD_BUTTONS:
        shown = [n.box() for n in program.find("push button", name)]
        checks.check(len(shown) == 1 and inside(shown[0], page),
                     f"at 360 x 520 the invitation's “{name}” lies inside the window ({shown}, page {page})")
    program.click("push button", "Plus tard", what="the invitation's “Plus tard”")
    wait_until(lambda: not program.find("push button", "Plus tard"), "the invitation to go", timeout=10)
    time.sleep(1.5)
    checks.check(not program.find("push button", "Plus tard"), "after “Plus tard” the invitation stays away")

    program.key("ctrl+q")
    checks.equal(program.wait_end(), 0, "the program ends normally")
except Exception:
    print("the windows showed:\n" + program.shown(), flush=True)
    screenshot(os.path.join(SHOTS, "pointer-small-window-failed.png"))
    print(f"a picture of the screen: {os.path.join(SHOTS, 'pointer-small-window-failed.png')}", flush=True)
    raise
finally:
    program.kill()
checks.finish()
