"""What a person sees in the real window, against the stand-in service
(tools/with-stand-in.sh): a lawyer signs in through the page's settings, asks
a question in the Dialogue section (the offer, the wait while the service
works, the answer with its source), looks at the Sources section, and saves
everything as text from "Compte et réglages". Each step is left as a
screenshot of the window for a look at the visual system, and the settings'
buttons are checked to stay where they are, and uncovered, while the saved
notice comes and goes."""

import json
import os
import tempfile

from harness import Checks, TestShell, control, start_keyring, wait_until
from page_scripts import CONNECTED, TYPE

SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
QUESTION = "Mon bailleur peut-il résilier le bail commercial avant son terme ?"
SAVED_NOTICE = "Votre fichier texte a été enregistré."

# Presses the visible, enabled button whose accessible name (aria-label, else its text) is v.name.
PRESS = """
const named = (b) => (b.getAttribute('aria-label') ?? b.textContent).trim() === v.name;
const button = [...document.querySelectorAll('button')].find((b) => named(b) && !b.disabled && b.offsetParent !== null);
if (!button) return false;
button.click();
return true;
"""

# Where each button of the open settings window is, by its text, once the page has painted; the
# messages' own close buttons come and go with them and are left out.
SETTINGS_BUTTONS = """
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
// The window's and the messages' own entrance moves end first (the endless activity marks aside).
const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
await Promise.all(finite.map((a) => a.finished.catch(() => {})));
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const dialog = document.querySelector('dialog.modal--settings[open]');
const controls = [...dialog.querySelectorAll('button')].filter((b) => b.offsetParent !== null && !b.classList.contains('message__close'));
return Object.fromEntries(controls.map((b) => {
  const r = b.getBoundingClientRect();
  return [(b.getAttribute('aria-label') ?? b.textContent).trim(), [r.left, r.top, r.width, r.height]];
}));
"""


def moved(before, now):
    """The buttons that are gone, new, or more than a pixel away from where they were (a window
    centred on the screen may land half a pixel off when its height changes by one)."""
    return sorted(name for name in set(before) | set(now)
                  if name not in before or name not in now
                  or any(abs(a - b) > 1 for a, b in zip(before[name], now[name])))

# The settings window's controls that the page shows at their place but something else covers
# (the point at a control's centre belongs to another element); those outside the window's view
# are not looked at.
COVERED = """
const inside = (x, y, r) => x >= r.left && x < r.right && y >= r.top && y < r.bottom;
// A control scrolled out of its scrolling box's view is hidden by the scrolling, not covered.
const inView = (b, x, y) => {
  for (let box = b.parentElement; box !== null && box !== document.documentElement; box = box.parentElement) {
    const style = getComputedStyle(box);
    if (/auto|scroll|hidden|clip/.test(style.overflowX + style.overflowY) && !inside(x, y, box.getBoundingClientRect())) return false;
  }
  return x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
};
const dialog = document.querySelector('dialog.modal--settings[open]');
return [...dialog.querySelectorAll('button')].filter((b) => b.offsetParent !== null && !b.classList.contains('message__close')).filter((b) => {
  const r = b.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  if (!inView(b, x, y)) return false;
  const there = document.elementFromPoint(x, y);
  return there !== null && there !== b && !b.contains(there);
}).map((b) => (b.getAttribute('aria-label') ?? b.textContent).trim());
"""

PAINTED = ("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
           " await new Promise((r) => setTimeout(r, 700)); return true;")

def run_js(shell, body, **values):
    return shell.eval("return (async (v) => {\n%s\n})(%s);" % (body, json.dumps(values)))


def text_shown(text):
    return "return document.body.innerText.includes(%s);" % json.dumps(text)


def shot(shell, name):
    shell.eval(PAINTED)
    path = os.path.join(SHOTS, f"zorvik-window-{name}.png")
    shell.call("screenshot", path=path, only_window=True)
    return path


def chooser_open(shell):
    return shell.call("save_dialog", action="inspect")["chooser"] is not None


checks = Checks("web_window")
home = tempfile.mkdtemp(prefix="zorvik-e2e-window-")
start_keyring(home)
control("POST", "/reset")
shell = TestShell(home=home)
shots = []
try:
    shell.wait_loaded()
    checks.equal(shell.page_started(), {"platform": "macos", "protectedStorage": True, "owner": "available"},
                 "the page's first start")

    # A profile, then the sign-in from the settings window.
    pressed = run_js(shell, PRESS, name="Avocat")
    checks.check(pressed is True, "the lawyer's cell is pressed" + (
        "" if pressed is True else "; the page shows: " + shell.eval("return document.body.innerText;")[:600]))
    shell.wait_for("return !!document.querySelector('.desktop');")
    checks.equal(run_js(shell, PRESS, name="Réglages"), True, "the settings open")
    shell.wait_for("return !!document.querySelector('dialog.modal--settings[open]');")
    checks.equal(run_js(shell, PRESS, name="Se connecter"), True, "the sign-in is asked for")
    wait_until(lambda: shell.run(CONNECTED).get("value"), "the session to be connected")
    checks.equal(run_js(shell, PRESS, name="Fermer : Compte et réglages"), True, "the settings close")
    shell.wait_for("return !document.querySelector('dialog[open]');")

    # The Dialogue section: the question, the consent, the quote.
    checks.equal(run_js(shell, PRESS, name="Dialogue"), True, "the Dialogue section")
    shell.wait_for("return !!document.querySelector('.dialogue-panel') && !!document.getElementById('draft-question');")
    run_js(shell, TYPE, selector="#draft-question", text=QUESTION)
    shell.wait_for("const box = document.querySelector('.dialogue-panel__consent input'); if (!box) return false;"
                   " if (!box.checked) box.click(); return box.checked;")
    checks.equal(run_js(shell, PRESS, name="Obtenir un devis"), True, "the quote is asked for")
    shell.wait_for(text_shown("Plafond de cette analyse"))
    shots.append(shot(shell, "dialogue-offer"))

    # The acceptance; the service takes its time over the analysis, and the page shows it works.
    control("POST", "/script", {"route": "POST /v1/app/dialogue/requests/*/dispatch", "delay_ms": 4000})
    checks.equal(run_js(shell, PRESS, name="Accepter ce plafond et lancer l’analyse"), True, "the maximum is accepted")
    shell.wait_for(text_shown("Analyse en cours…"))
    shots.append(shot(shell, "dialogue-busy"))
    shell.wait_for(text_shown("Réponse à votre question"))
    checks.check(shell.eval(text_shown("Code civil, article 1103")), "the answer cites its source")
    shots.append(shot(shell, "dialogue-answer"))

    # The Sources section after the answer.
    checks.equal(run_js(shell, PRESS, name="Sources"), True, "the Sources section")
    shell.wait_for("return !!document.querySelector('section.section:not([hidden]) .sources-panel');")
    shots.append(shot(shell, "sources"))

    # "Exporter tout en texte" from the settings: the notice comes and goes, and no button moves.
    checks.equal(run_js(shell, PRESS, name="Réglages"), True, "the settings open again")
    shell.wait_for("return !!document.querySelector('dialog.modal--settings[open]');")
    before = run_js(shell, SETTINGS_BUTTONS)
    checks.equal(run_js(shell, PRESS, name="Exporter tout en texte"), True, "the export is asked for")
    wait_until(lambda: chooser_open(shell), "the save dialog to open")
    folder = tempfile.mkdtemp(prefix="zorvik-e2e-window-save-")
    shell.call("save_dialog", action="choose", path=os.path.join(folder, "espace.txt"))
    shell.wait_for(text_shown(SAVED_NOTICE))
    with_notice = run_js(shell, SETTINGS_BUTTONS)
    checks.equal(run_js(shell, COVERED), [], "the notice covers none of the settings' controls")
    shots.append(shot(shell, "settings-notice"))
    shell.wait_for("return !document.body.innerText.includes(%s);" % json.dumps(SAVED_NOTICE))
    after = run_js(shell, SETTINGS_BUTTONS)
    shots.append(shot(shell, "settings-after"))
    checks.check(os.path.getsize(os.path.join(folder, "espace.txt")) > 0, "the workspace was saved as text")
    checks.equal(moved(before, with_notice), [], f"no settings button moves when the notice comes: {before} {with_notice}")
    checks.equal(moved(before, after), [], f"no settings button moves when the notice goes: {before} {after}")

    checks.check(all(os.path.getsize(p) > 0 for p in shots), "a screenshot of each step")
    print("screenshots: " + " ".join(shots), flush=True)
finally:
    shell.quit()

checks.finish()
