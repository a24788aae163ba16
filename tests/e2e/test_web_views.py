"""The dossier documents view end to end in the real program: after a profile
is chosen and a dossier created through the page's own windows, a text file
and a PDF put on the view's file picker are added to the dossier (their text
extracted on the device, sealed with the keychain's data key), the text file
is shown with its text, the PDF with its drawn first page, and nothing the
view does breaks the page's style policy."""

import os
import tempfile

from harness import Checks, TestShell, start_keyring, wait_until

PHRASE = "Quittance de loyer ZQXJ"
SCREENSHOT = os.environ.get("ZORVIK_E2E_SCREENSHOT", os.path.join(tempfile.gettempdir(), "zorvik-dossier-view.png"))
# When set, the folder that receives the README's picture of a dossier with a document open.
README_SHOTS = os.environ.get("ZORVIK_README_SHOTS")

# Clicks the button whose accessible name (aria-label, else its text) is v.name.
CLICK = """
const named = (b) => (b.getAttribute('aria-label') ?? b.textContent).trim() === v.name;
const button = Array.from(document.querySelectorAll('button')).find((b) => named(b) && !b.disabled && b.closest('[hidden]') === null);
if (!button) return false;
button.click();
return true;
"""

# The view's hidden picker receives two files, as when the user picks them.
PICK = """
const view = document.querySelector('section[aria-label="Documents du dossier"]');
const input = view.querySelector('input[type="file"]');
if (input.disabled) return false;
const files = new DataTransfer();
files.items.add(new File([v.phrase + '\\nÉchéance du 5 mars.'], 'quittance.txt', { type: 'text/plain' }));
files.items.add(new File([m.documents.makePdf([['Contrat de bail', 'Article premier']])], 'Contrat.pdf', { type: 'application/pdf' }));
input.files = files.files;
input.dispatchEvent(new Event('change', { bubbles: true }));
return true;
"""

# What the documents chooser's first filter lets through: the picker's types, by name.
FILTERED = [("acte.pdf", True), ("note.docx", True), ("lettre.txt", True), ("notes.md", True), ("tableau.csv", True),
            ("photo.jpg", True), ("scan.jpeg", True), ("plan.png", True), ("image.webp", True),
            ("archive.zip", False), ("programme.exe", False), ("page.html", False), ("ancien.doc", False)]


def wait_chooser(shell, present=True):
    def probe():
        chooser = shell.call("save_dialog", action="inspect")["chooser"]
        return [chooser] if (chooser is not None) == present else None
    return wait_until(probe, f"the file chooser to {'open' if present else 'close'}")[0]


checks = Checks("web_views")
home = tempfile.mkdtemp(prefix="zorvik-e2e-views-")
start_keyring(home)

shell = TestShell(home=home)
try:
    shell.wait_loaded()
    started = shell.page_started()
    checks.equal(started["protectedStorage"], True, "the page's protected start")
    shell.run("const seen = t.keep('violations', []);"
              " document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective + ' ' + e.blockedURI));"
              " return true;")

    # A profile, then a new dossier through the new-dossier window.
    checks.check(shell.run(CLICK, name="Avocat")["value"], "the profile is chosen")
    shell.wait_for("return document.querySelector('button[aria-label=\"Nouveau dossier\"]')?.closest('[hidden]') === null")
    checks.check(shell.run(CLICK, name="Nouveau dossier")["value"], "the new-dossier window opens")
    shell.wait_for("return !!document.getElementById('new-title')")
    shell.eval("""
const field = document.getElementById('new-title');
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'Bail Martin');
field.dispatchEvent(new Event('input', { bubbles: true }));
field.form.requestSubmit();
return true;""")
    shell.wait_for("return !!document.querySelector('section[aria-label=\"Documents du dossier\"]')"
                   " && document.body.textContent.includes('Votre dossier est prêt')")

    # The documents are ready once the plus button is enabled; then two files are picked.
    shell.wait_for("return document.querySelector('button[aria-label=\"Ajouter des documents\"]')?.disabled === false", timeout=30)
    picked = shell.run(PICK, phrase=PHRASE)
    checks.check(picked.get("value") is True, f"two files are put on the picker: {picked}")
    shell.wait_for("return document.querySelector('[role=status]')?.textContent === '2 documents ajoutés.'", timeout=60)

    rows = shell.eval("return Array.from(document.querySelectorAll('ul[aria-label=\"Pièces du dossier\"] .zv-item__name'),"
                      " (n) => n.textContent);")
    checks.equal(rows, ["quittance.txt", "Contrat.pdf"], "both documents are listed")
    shown = shell.eval("const r = document.querySelector('.zv-reading'); return {name: r.querySelector('h2').textContent,"
                       " text: r.querySelector('.zv-text')?.textContent ?? null, meta: r.querySelector('.zv-meta').textContent};")
    checks.equal(shown["name"], "quittance.txt", "the first document added is shown")
    checks.equal(shown["text"], PHRASE + "\nÉchéance du 5 mars.", "with its text")
    checks.equal(shown["meta"], "1 Kio · Texte consultable", "its size and index state")

    # The PDF: its text was extracted, and its first page is drawn in the preview.
    shell.eval("""
const row = Array.from(document.querySelectorAll('ul[aria-label="Pièces du dossier"] button')).find((b) => b.textContent.includes('Contrat.pdf'));
row.click();
return true;""")
    drawn = """
const canvas = document.querySelector('.zv-reading canvas.pdf-preview__page');
if (!canvas || canvas.width === 0 || canvas.hidden) return false;
const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let dark = 0;
for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] === 255 && pixels[i] < 128) dark += 1;
return dark > 100;
"""
    shell.wait_for(drawn, timeout=30)
    checks.check(shell.eval("return Array.from(document.querySelectorAll('.zv-reading button'), (b) => b.innerText.trim()).includes('Texte');"),
                 "a PDF with text offers its text")

    violations = shell.run("return t.get('violations');")
    checks.equal(violations.get("value"), [], "no breach of the page's policies")
    shell.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
               " await new Promise((r) => setTimeout(r, 500)); return true;")
    shell.call("screenshot", path=SCREENSHOT)
    checks.check(os.path.getsize(SCREENSHOT) > 0, "a screenshot of the view")
    if README_SHOTS:
        shell.call("screenshot", path=os.path.join(README_SHOTS, "dossier.png"), only_window=True, scale=0.6)

    # The plus button, clicked as the user does, opens the desktop's file chooser over the
    # window, filtered to the picker's accepted types, with every file a choice away.
    folder = tempfile.mkdtemp(prefix="zorvik-e2e-pick-")
    picked_path = os.path.join(folder, "relevé.txt")
    with open(picked_path, "w", encoding="utf-8") as f:
        f.write("Relevé de charges 2024")
    centre = shell.eval("const r = document.querySelector('button[aria-label=\"Ajouter des documents\"]')"
                        ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];")
    shell.call("click", x=centre[0], y=centre[1])
    chooser = wait_chooser(shell)
    checks.equal({k: chooser[k] for k in ("save_mode", "multiple", "modal", "has_parent", "filters", "selected_filter")},
                 {"save_mode": False, "multiple": True, "modal": True, "has_parent": True,
                  "filters": ["Fichiers acceptés", "Tous les fichiers"], "selected_filter": "Fichiers acceptés"},
                 "the documents chooser")
    names = [n for n, _ in FILTERED]
    passes = shell.call("save_dialog", action="filter", names=names)
    checks.equal(dict(zip(names, passes or [])), dict(FILTERED), "the accepted types pass the filter, others not")
    shell.call("save_dialog", action="pick", paths=[picked_path])
    shell.wait_for("return document.querySelector('[role=status]')?.textContent === '1 document ajouté.'", timeout=60)
    rows = shell.eval("return Array.from(document.querySelectorAll('ul[aria-label=\"Pièces du dossier\"] .zv-item__name'),"
                      " (n) => n.textContent);")
    checks.equal(rows, ["quittance.txt", "Contrat.pdf", "relevé.txt"], "the file chosen in the chooser is added")

    # Dismissed, the chooser adds nothing, and the button opens it again.
    shell.call("click", x=centre[0], y=centre[1])
    wait_chooser(shell)
    shell.call("save_dialog", action="dismiss")
    wait_chooser(shell, present=False)
    checks.equal(shell.eval("return document.querySelectorAll('ul[aria-label=\"Pièces du dossier\"] .zv-item__name').length;"),
                 3, "nothing added by a dismissed chooser")
    shell.call("click", x=centre[0], y=centre[1])
    checks.check(wait_chooser(shell) is not None, "the chooser opens again")
    shell.call("save_dialog", action="dismiss")
finally:
    shell.quit()

checks.finish()
