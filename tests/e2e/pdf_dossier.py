"""A workspace kept on the device whose one dossier holds a PDF of several
pages, made through the test shell's page as the person would make it (the
file put on the dossier view's picker); for scenarios and benchmarks that
then open that PDF, in the test shell or in the production program."""

from harness import ShellError, TestShell
from seeding import seed_dossiers

PDF_NAME = "Contrat.pdf"

# A PDF of v.pages pages, each with v.lines lines of text, put on the dossier view's picker.
PICK_PDF = """
const view = document.querySelector('section[aria-label="Documents du dossier"]');
const input = view.querySelector('input[type="file"]');
if (input.disabled) return false;
const pages = Array.from({length: v.pages}, (_, p) => Array.from({length: v.lines},
  (_, l) => `Article ${p + 1}.${l + 1} - Le preneur s'engage a entretenir les lieux loues.`));
const files = new DataTransfer();
files.items.add(new File([m.documents.makePdf(pages, 12)], v.name, { type: 'application/pdf' }));
input.files = files.files;
input.dispatchEvent(new Event('change', { bubbles: true }));
return true;
"""

# Opens the one dossier from the sidebar (the first start after seeding shows the desktop).
OPEN_DOSSIER = "const b = document.querySelector('.sidebar__dossier'); if (b) b.click(); return !!b;"


def store_dossier_with_pdf(home, pages=3, lines=1):
    """HOME's workspace: one dossier, kept on the device, holding the PDF."""
    seeded, _ = seed_dossiers(home, 1, end="")
    if not seeded.get("ok"):
        raise ShellError(f"the workspace cannot be seeded: {seeded}")
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        shell.page_started()
        shell.wait_for(OPEN_DOSSIER)
        shell.wait_for("return document.querySelector('button[aria-label=\"Ajouter des documents\"]')?.disabled === false")
        picked = shell.run(PICK_PDF, pages=pages, lines=lines, name=PDF_NAME)
        if picked.get("value") is not True:
            raise ShellError(f"the PDF cannot be put on the picker: {picked}")
        shell.wait_for("return document.querySelector('[role=status]')?.textContent === '1 document ajouté.'")
    finally:
        shell.quit()
