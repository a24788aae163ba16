"""The production program with the real pointer on "Obtenir un devis", round
after round: each round starts the program, signs in from the settings, goes
to the Dialogue section, types a question, gives its consent, and presses
"Obtenir un devis" as an impatient person does: every other round it presses
again at the same point 1.5 to 2 s later, while the quote takes about as long
to come; the other rounds double-click it (the quote then comes between the
two presses, or just after). The offer with "Accepter ce plafond et lancer
l'analyse" comes; the stand-in service receives no reservation. Rounds
alternate between the program's own window size and 360 x 520.
Usage: test_pointer_quote.py (ZORVIK_QUOTE_ROUNDS rounds, 4 by default)."""

import os
import tempfile
import time

from harness import Checks, ShellError, Unmet, control, move_pointer, start_keyring, wait_until, xdotool
from pointer import Program, screenshot
from seeding import seed_dossiers

ROUNDS = int(os.environ.get("ZORVIK_QUOTE_ROUNDS", "4"))
SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
SETTINGS = "Compte et réglages : Avocat"
QUESTION_FIELD = "Votre question ou votre situation"
QUESTION = "Mon bail peut-il etre resilie avant son terme ?"
CONSENT = "J’accepte le traitement externe de cette question pour obtenir une réponse."
QUOTE = "Obtenir un devis"
ACCEPT = "Accepter ce plafond et lancer l’analyse"
QUOTES = "/v1/app/dialogue/quotes"
RESERVATIONS = "/v1/app/dialogue/requests"
SMALLEST = (360, 520)


def sent(path):
    """How many POST requests to PATH the stand-in received."""
    return sum(1 for r in control("GET", "/log")["requests"] if r["method"] == "POST" and r["path"] == path)


def reach(program, role, name):
    """Turns the wheel over the content area until the control shows whole inside the page,
    a little in from its edges; answers it."""
    page = program.page()
    # Near the content area's right edge, under the toolbar: over no field that scrolls itself.
    move_pointer(page[0] + page[2] - 30, page[1] + 90)

    def probe():
        nodes = program.find(role, name)
        if not nodes:
            # Out of the view it may not be showing at all: further down.
            xdotool("click", "5")
            return Unmet(f"no {role} {name!r} showing")
        x, y, w, h = nodes[0].box()
        if y >= page[1] + 60 and y + h <= page[1] + page[3] - 4:
            return nodes[0]
        xdotool("click", "5" if y + h > page[1] + page[3] - 4 else "4")
        return Unmet(f"{name!r} at {x, y, w, h}, the page at {page}")
    return wait_until(probe, f"“{name}” to come into view", interval=0.3)


def one_round(program, again_after, small):
    """Signs in, asks for a quote and presses again: AGAIN_AFTER seconds later at the same
    point, or as a double-click when None. Answers what the round saw."""
    program.wait_for("the desktop", role="push button", name=SETTINGS)
    own = (program.frame_size(), program.page()[2:])
    if small:
        program.resize(SMALLEST, SMALLEST)
    program.click("push button", SETTINGS)
    program.click("push button", "Se connecter", what="the settings offer to sign in")
    program.wait_for("signed in", role="push button", name="Se déconnecter")
    program.key("Escape")
    wait_until(lambda: not program.find("push button", "Se déconnecter"), "the settings to close")

    # The sibling application's invitation, offered once signed in, is put off first.
    try:
        program.wait_for("the invitation", role="push button", name="Plus tard", timeout=4)
        program.click("push button", "Plus tard")
        wait_until(lambda: not program.find("push button", "Plus tard"), "the invitation to go")
    except ShellError:
        pass
    # Where the card went, the sidebar may have been scrolled so that nothing came under the
    # pointer: "Dialogue" is sought up its list.
    if not [n for n in program.find("push button", "Dialogue") if n.enabled()]:
        program.scroll_to("push button", "Dialogue", program.find("landmark", "Barre latérale")[0], up=True)
    program.click("push button", "Dialogue", what="the Dialogue section in the sidebar")
    field = program.wait_for("the question's field", name=QUESTION_FIELD)
    x, y, w, h = field.box()
    move_pointer(x + w // 2, y + min(h // 2, 20))
    xdotool("click", "1")
    # The draft is kept from one start to the next: it is typed anew.
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "5", QUESTION)
    reach(program, "check box", CONSENT)
    program.click("check box", CONSENT, what="the consent to the external processing")
    wait_until(lambda: program.find("check box", CONSENT)[0].checked(), "the consent to be given")

    before = sent(QUOTES), sent(RESERVATIONS)
    if again_after is not None:
        # The quote takes as long as the person waits before pressing again.
        control("POST", "/script", {"route": "POST " + QUOTES, "delay_ms": int(again_after * 1000)})
    pressed = reach(program, "push button", QUOTE).box()
    program.click("push button", QUOTE)
    if again_after is None:
        # The second press of a double-click: the pointer has not moved.
        time.sleep(0.12)
    else:
        time.sleep(again_after)
    xdotool("click", "1")
    # The offer, or what a press on it started.
    wait_until(lambda: program.find("push button", ACCEPT) or sent(RESERVATIONS) > before[1], "the offer", timeout=20)
    # What the second press could have started has reached the stand-in by now.
    time.sleep(1.5)
    offer = program.find("push button", ACCEPT)
    seen = {"quotes": sent(QUOTES) - before[0], "reservations": sent(RESERVATIONS) - before[1],
            "accept": offer[0].box() if offer else None, "pressed": pressed}
    print(f"  after the presses: {seen}", flush=True)

    # Signed out, at the window's own size: the next round starts as this one did.
    program.click("push button", "Compte et réglages : connecté")
    program.click("push button", "Se déconnecter", what="the settings offer to sign out")
    program.wait_for("signed out", role="push button", name="Se connecter")
    program.key("Escape")
    wait_until(lambda: not program.find("push button", "Se connecter"), "the settings to close")
    if small:
        program.resize(*own)
    return seen


def main():
    checks = Checks("pointer_quote")
    home = tempfile.mkdtemp(prefix="zorvik-e2e-quote-")
    start_keyring(home)
    control("POST", "/reset")
    seeded, _ = seed_dossiers(home, 1, end="")
    checks.check(seeded.get("ok"), f"a dossier is stored: {seeded}")
    waits = (1.5, 1.75, 2.0)
    for number in range(1, ROUNDS + 1):
        control("POST", "/sign-in", {"outcome": "code"})
        again_after = waits[(number // 2) % len(waits)] if number % 2 == 1 else None
        small = (number - 1) % 4 >= 2
        how = f"pressed again {again_after} s later" if again_after is not None else "double-clicked"
        label = f"round {number} ({how}, {'360 x 520' if small else 'its own size'})"
        program = Program(home)
        try:
            print(label, flush=True)
            seen = one_round(program, again_after, small)
            checks.equal(seen["reservations"], 0, f"{label}: reservations the stand-in received")
            checks.check(seen["accept"] is not None, f"{label}: the offer shows")
            checks.check(seen["quotes"] >= 1, f"{label}: the quote was asked ({seen['quotes']})")
            program.key("ctrl+q")
            checks.equal(program.wait_end(), 0, f"{label}: the program ends normally")
        except Exception:
            print(f"{label}: the windows showed:\n" + program.shown(), flush=True)
            screenshot(os.path.join(SHOTS, f"pointer-quote-{number}-failed.png"))
            raise
        finally:
            program.kill()
    checks.finish()


if __name__ == "__main__":
    main()
