"""The page's screens in the real program: the welcome with its profile
picker, the choice of a profile, the desktop, a dossier made with Ctrl+N and
kept sealed once the work is kept on this computer. The static style sheet,
the pictures and the one-glyph font all load under the page's policy; two
screenshots (welcome, desktop) are left for a look at the visual system."""

import json
import os
import tempfile

from harness import Checks, TestShell, start_keyring
from page_scripts import ADD_PDF, TYPE

SHOTS = os.environ.get("ZORVIK_E2E_SCREENSHOT_DIR", tempfile.gettempdir())
WELCOME_SHOT = os.path.join(SHOTS, "zorvik-screens-welcome.png")
DESKTOP_SHOT = os.path.join(SHOTS, "zorvik-screens-desktop.png")
# When set, the folder that receives the README's picture of the welcome.
README_SHOTS = os.environ.get("ZORVIK_README_SHOTS")

CLICK = """
const wanted = v.name;
const button = [...document.querySelectorAll('button')].find(
  (b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === wanted && b.offsetParent !== null);
if (!button) return false;
button.click();
return true;
"""

# How far the page runs past the window's right edge, and whether the profile button is inside it.
NARROW = """
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await new Promise((r) => setTimeout(r, 800));
const button = document.querySelector('.profile-button');
const box = button?.offsetParent ? button.getBoundingClientRect() : null;
return { overflow: document.documentElement.scrollWidth - innerWidth,
         profileInside: box === null || (box.left >= 0 && box.right <= innerWidth) };
"""

# Whether the selected dossier's title and the PDF pager's buttons show their whole text inside
# the window (a title too long for its room may end in an ellipsis, if it still shows a word).
FIT_BOXES = """
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await new Promise((r) => setTimeout(r, 800));
const boxes = [document.querySelector('.zv-title__text'), ...document.querySelectorAll('.pdf-preview__pages button')];
const seen = boxes.filter((b) => b !== null).map((b) => {
  const r = b.getBoundingClientRect();
  const style = getComputedStyle(b);
  const whole = b.scrollWidth <= b.clientWidth + 1;
  const shortened = style.textOverflow === 'ellipsis' && r.width >= 4 * parseFloat(style.fontSize);
  return { text: b.textContent.trim(), inside: r.left >= 0 && r.right <= innerWidth + 0.5 && r.width > 0,
           whole, shortened, width: Math.round(r.width), needed: b.scrollWidth, left: Math.round(r.left) };
});
"""
FITS = FIT_BOXES + "return Object.fromEntries(seen.map((b) => [b.text, b.inside && (b.whole || b.shortened)]));"
FITS_DETAIL = FIT_BOXES + "return seen;"

PAINTED = ("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
           " await new Promise((r) => setTimeout(r, 900)); return true;")


def run_js(shell, body, **values):
    script = "return (async (v) => {\n%s\n})(%s);" % (body, json.dumps(values))
    return shell.eval(script)


checks = Checks("web_screens")
home = tempfile.mkdtemp(prefix="zorvik-e2e-screens-")
start_keyring(home)

shell = TestShell(home=home)
try:
    shell.wait_loaded()
    started = shell.page_started()
    checks.equal(started["platform"], "macos", "the page runs in the shell")
    checks.equal(started["protectedStorage"], True, "the protected storage opened")
    shell.eval("const seen = window.__screensViolations = [];"
               " document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective + ' ' + e.blockedURI));"
               " return true;")

    # The welcome: emblem, question, six profile cells, no way back yet. React paints it
    # a moment after the start sequence hands the tree over.
    shell.wait_for("return !!document.querySelector('.welcome__emblem');")
    welcome = shell.eval("""
const cells = [...document.querySelectorAll('.profile-cell')].map((c) => c.textContent);
const emblem = document.querySelector('.welcome__emblem');
await emblem.decode().catch(() => {});
return { cells, question: document.querySelector('.welcome__question')?.textContent,
         emblem: emblem.naturalWidth > 0 && emblem.alt, back: document.body.textContent.includes('Revenir à mon travail'),
         group: document.querySelector('[role=group]')?.getAttribute('aria-label') };
""")
    checks.equal(welcome["cells"], ["Avocat", "Magistrat", "Professionnel", "Particulier", "Étudiant", "Institution / Entreprise"],
                 "the six profiles in order")
    checks.equal(welcome["question"], "Vous êtes…", "the welcome's question")
    checks.equal(welcome["emblem"], "Abeille ZORVIK", "the bee emblem is drawn")
    checks.equal(welcome["group"], "Votre profil", "the picker's group")
    checks.equal(welcome["back"], False, "no way back before a profile")

    # The static style sheet applies (the policy refuses styles written at run time) and the
    # one-glyph font loads from the program's own assets.
    style = shell.eval("""
const faces = await document.fonts.load('16px "Zorvik Point"', '·');
const body = getComputedStyle(document.body);
return { background: body.backgroundColor, family: body.fontFamily, faces: faces.length,
         dot: document.fonts.check('16px "Zorvik Point"', '·') };
""")
    checks.equal(style["background"], "rgb(13, 14, 16)", "the dark background")
    checks.check(style["family"].startswith('"Zorvik Point"'), f"the serif stack: {style['family']}")
    checks.equal(style["faces"], 1, "the middle-dot font loads")
    checks.equal(style["dot"], True, "the middle dot is drawn by that font")

    shell.eval(PAINTED)
    shell.call("screenshot", path=WELCOME_SHOT)
    if README_SHOTS:
        shell.call("screenshot", path=os.path.join(README_SHOTS, "welcome.png"), only_window=True, scale=0.6)

    # Choosing a profile: the desktop, its toolbar as the window's drag region.
    checks.equal(run_js(shell, CLICK, name="Avocat"), True, "the lawyer's cell is pressed")
    shell.wait_for("return !!document.querySelector('.desktop') && !document.querySelector('.welcome');")
    desktop = shell.eval("""
return { profile: localStorage.getItem('zorvik.profile.v1'),
         drag: [...document.querySelectorAll('[data-zorvik-drag-region]')].map((e) => e.className),
         inShell: document.querySelector('.desktop').classList.contains('desktop--in-shell'),
         account: document.querySelector('.profile-button').getAttribute('aria-label'),
         empty: document.body.textContent.includes('Créez votre premier dossier') };
""")
    checks.equal(desktop["profile"], "lawyer", "the profile is kept")
    checks.equal(desktop["drag"], ["toolbar", "toolbar__brand", "toolbar__centre"], "the drag region")
    checks.equal(desktop["inShell"], True, "room for the window's buttons")
    checks.equal(desktop["account"], "Compte et réglages : Avocat", "the profile button")
    checks.equal(desktop["empty"], True, "the first-dossier invitation")

    # The window's buttons are drawn over the toolbar's left end: the bee and the name start after them.
    buttons_right = shell.state()["windows"][0]["window_buttons_right"]
    brand_left = shell.eval("return document.querySelector('.toolbar__brand img').getBoundingClientRect().left;")
    checks.check(0 < buttons_right <= brand_left,
                 f"the window's buttons end ({buttons_right} px) before the toolbar's bee ({brand_left} px)")

    # Keep the work on this computer, then make a dossier with Ctrl+N.
    checks.equal(run_js(shell, CLICK, name="Réglages"), True, "the settings open")
    shell.wait_for("return !!document.querySelector('dialog.modal--settings[open]');")
    device = shell.eval("const b = document.querySelectorAll('.retention-choice')[1]; b.click(); return b.textContent;")
    checks.equal(device, "Sur cet appareilNotes et documents sont chiffrés sur cet ordinateur.", "the device retention is chosen")
    shell.wait_for("return document.body.textContent.includes('Vos questions et dossiers sont enregistrés');")
    checks.equal(run_js(shell, CLICK, name="Fermer : Compte et réglages"), True, "the settings close")
    shell.wait_for("return !document.querySelector('dialog[open]');")

    shell.call("key", key="n", control=True)
    shell.wait_for("return !!document.querySelector('dialog.modal--create[open]') && document.activeElement?.id === 'new-title';")
    run_js(shell, TYPE, selector="#new-title", text="Bail commercial Dupont")
    run_js(shell, TYPE, selector="#new-reference", text="RG 25/0142")
    checks.equal(run_js(shell, CLICK, name="Créer le dossier"), True, "the dossier is submitted")
    shell.wait_for("return !document.querySelector('dialog[open]') && document.body.textContent.includes('Dossier créé.');")
    created = shell.eval("""
const entries = [...document.querySelectorAll('.sidebar__dossier')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]);
await new Promise((r) => setTimeout(r, 300));
return { entries, count: document.querySelector('.sidebar__foot span').textContent,
         sealed: localStorage.getItem('zorvik.workspace.encrypted.v1') !== null,
         plain: localStorage.getItem('zorvik.workspace.v1'),
         view: !!document.querySelector('[aria-label="Documents du dossier"]'),
         violations: window.__screensViolations };
""")
    checks.equal(created["entries"], [["Bail commercial Dupont", "true"]], "the new dossier is listed and selected")
    checks.equal(created["count"], "1 dossier", "the count")
    checks.equal(created["sealed"], True, "the workspace is stored sealed")
    checks.equal(created["plain"], None, "no readable copy")
    checks.equal(created["view"], True, "the dossier's documents view")
    checks.equal(created["violations"], [], "nothing the page's policy refused")

    shell.eval(PAINTED)
    shell.call("screenshot", path=DESKTOP_SHOT)
    checks.check(os.path.getsize(WELCOME_SHOT) > 0 and os.path.getsize(DESKTOP_SHOT) > 0, "two screenshots")
    print(f"screenshots: {WELCOME_SHOT} {DESKTOP_SHOT}", flush=True)

    # A PDF of two pages in the dossier, shown with its pager.
    shell.wait_for("return document.querySelector('button[aria-label=\"Ajouter des documents\"]')?.disabled === false")
    added = shell.run(ADD_PDF)
    checks.equal(added.get("value"), True, f"a PDF is put on the picker: {added}")
    shell.wait_for("return [...document.querySelectorAll('.pdf-preview__pages span')].some((s) => s.textContent === 'Page 1 sur 2');")

    # At the window's smallest width nothing runs off its right edge: neither the welcome's
    # shifted row of profiles nor the toolbar's profile button (a long label is shortened).
    # The dossier's title and the pager's buttons stay whole.
    shell.call("resize", width=360, height=640)
    shell.wait_for("return innerWidth === 360;")
    fits = shell.eval(FITS)
    checks.equal(fits, {"Bail commercial Dupont": True, "Page précédente": True, "Page suivante": True},
                 f"the dossier's title and the pager's buttons fit at 360 px: {shell.eval(FITS_DETAIL)}")
    checks.equal(run_js(shell, CLICK, name="Réglages"), True, "the settings open on a narrow window")
    checks.equal(run_js(shell, CLICK, name="Changer de profil"), True, "back to the welcome")
    shell.wait_for("return !!document.querySelector('.welcome');")
    checks.equal(shell.eval(NARROW)["overflow"], 0, "the narrow welcome fits its window")
    checks.equal(run_js(shell, CLICK, name="Institution / Entreprise"), True, "the longest profile label")
    shell.wait_for("return !document.querySelector('.welcome');")
    checks.equal(shell.eval(NARROW), {"overflow": 0, "profileInside": True}, "the narrow desktop fits its window")
finally:
    shell.quit()

checks.finish()
