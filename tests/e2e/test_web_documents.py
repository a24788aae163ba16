"""Local documents end to end in the real program: a PDF added to a dossier
through the page's document store gets its text from PDF.js (whose worker
runs from the program's own assets), shows a drawn page in the preview (as
does a Japanese PDF whose font is not in the file, read through the library's
character maps from the program's own assets, and as do PDFs whose only
picture is JPEG 2000 or JBIG2, decoded by the library's decoders from the
program's own assets), is
stored sealed in the web view's IndexedDB with the local data key from the
keychain vault (gnome-keyring on the run's own bus), and is there again, with
its text, after a restart. A Word file as python-docx writes it (a
single-quoted XML declaration, which the unit tests' parser refuses) gives its
text, tabs and line breaks in the web view's own parser. A worker started from
a script of the program's own, as the PDF worker is, reaches no outside server
(one on loopback records what arrives) and evaluates no text, while it may
instantiate WebAssembly."""

import base64
import http.server
import os
import tempfile
import threading

from harness import Checks, ShellError, TestShell, start_keyring, wait_until

PHRASE = "Clause de confidentialite ZQXJ"
JAPANESE = "日本語の契約書"
CHINESE = "简体中文的合同"
# The document part as python-docx (lxml) writes it.
PYTHON_DOCX_XML = ("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
                   '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
                   "<w:p><w:r><w:t>Sommaire</w:t><w:tab/><w:t>45</w:t></w:r></w:p>"
                   "<w:p><w:r><w:t>Case Western Reserve University</w:t><w:br/><w:t>chet.ramey@case.edu</w:t></w:r></w:p>"
                   "</w:body></w:document>")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "documents")
# The picture PDFs (see the scripts beside them) and, in preview pixels
# (the 320 x 240 pt page drawn at 1.6 times), where their colours are.
PICTURES = [
    ("jpx-picture.pdf", {"left": (128, 192, (200, 40, 40)), "right": (384, 192, (40, 60, 200))}),
    ("jbig2-picture.pdf", {"side": (40, 192, (255, 255, 255)), "band": (256, 192, (0, 0, 0))}),
]
# The preview's pixels at v.points ({name: [x, y, ...]}) once a page is drawn, else null.
PREVIEW_PIXELS = """
const canvas = document.querySelector('canvas.pdf-preview__page');
if (!canvas || canvas.width === 0 || canvas.hidden) return null;
const context = canvas.getContext('2d');
return Object.fromEntries(Object.entries(v.points).map(([name, [x, y]]) =>
  [name, Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3))]));
"""
SCREENSHOT = os.environ.get("ZORVIK_E2E_SCREENSHOT", os.path.join(tempfile.gettempdir(), "zorvik-documents-preview.png"))

# The protected start (the local data key from the vault), then the page's
# document store over the backend slot it fills.
STORE = """
// The page's screens configure the same store for the workspace's dossiers
// at their first render: let that run end before this dossier is opened.
const page = m.page.startedPage();
await page.rendered;
const pageStore = m.documents.localDocumentStore;
while (!pageStore.ready && pageStore.error === '') await new Promise((r) => setTimeout(r, 20));
if (!(await m.protection.openProtectedStorage())) throw new Error('the protected storage did not open');
if (m.protection.documentBackendSlot().kind !== 'encrypted') throw new Error('no sealed backend');
const d = m.documents;
const store = t.keep('store', d.localDocumentStore);
await store.configure(['dossier-1'], 'device');
"""


class OutsideServer(http.server.BaseHTTPRequestHandler):
    """An outside origin on loopback: answers everything (a module to import, CORS allowed) and
    records each request's path, so a request that left the program shows here."""
    seen = []

    def do_GET(self):
        OutsideServer.seen.append(self.path)
        body = b"export const reached = true;"
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def stored_files(home):
    """Every file the web view keeps under the program's data folder."""
    root = os.path.join(home, "data")
    for folder, _, names in os.walk(root):
        for name in names:
            yield os.path.join(folder, name)


checks = Checks("web_documents")
home = tempfile.mkdtemp(prefix="zorvik-e2e-documents-")
start_keyring(home)

shell = TestShell(home=home)
try:
    shell.wait_loaded()
    shell.wait_test_entry()
    # Whatever the library or its worker would do against the page's policy is reported here.
    shell.run("const seen = t.keep('violations', []);"
              " document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective + ' ' + e.blockedURI));"
              " return true;")
    added = shell.run(STORE + """
const pdf = d.makePdf([[v.phrase, 'Article premier'], ['Page deux du contrat']]);
const { document, duplicate } = await store.add('dossier-1', new File([pdf], 'Contrat.pdf'), new AbortController().signal);
t.keep('blob', document.blob);
return { duplicate, name: document.name, type: document.type, state: document.indexState, text: document.text };
""", timeout=60, phrase=PHRASE)
    checks.check(added["ok"], f"a PDF is added: {added}")
    if added["ok"]:
        value = added["value"]
        checks.equal(value["duplicate"], False, "a new document")
        checks.equal(value["type"], "application/pdf", "its type")
        checks.equal(value["state"], "ready", "its index state")
        checks.equal(value["text"], "\n\nPage 1\n%s\nArticle premier\n\nPage 2\nPage deux du contrat" % PHRASE,
                     "its text, page by page")

    # The preview draws page 1 on its canvas, with the buttons of a two-page document.
    shown = shell.run("t.keep('hide', m.documents.showPdfPreview(t.get('blob'))); return true;")
    checks.check(shown["ok"], f"the preview is shown: {shown}")
    drawn = """
const canvas = document.querySelector('canvas.pdf-preview__page');
if (!canvas || canvas.width === 0 || canvas.hidden) return false;
const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let dark = 0;
for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] === 255 && pixels[i] < 128) dark += 1;
return dark > 200 && document.body.textContent.includes('Page 1 sur 2');
"""
    shell.wait_for(drawn, timeout=30)
    label = shell.eval("return document.querySelector('canvas.pdf-preview__page').getAttribute('aria-label');")
    checks.equal(label, "Page 1 du document PDF", "the canvas's label")
    # Let the web view paint the drawn canvas before the screen is captured.
    shell.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
               " await new Promise((r) => setTimeout(r, 500)); return true;")
    shell.call("screenshot", path=SCREENSHOT)
    checks.check(os.path.getsize(SCREENSHOT) > 0, "a screenshot of the preview")
    print(f"preview screenshot: {SCREENSHOT}", flush=True)
    shell.run("t.get('hide')(); return true;")

    # Read in the web view: a Japanese and a Chinese PDF whose fonts are not in the file, and the
    # Word file written by python-docx.
    others = shell.run("""
const extract = await m.documents.loadExtractDocument();
const signal = new AbortController().signal;
const japanese = await extract(m.documents.makeJapanesePdf([v.japanese], 40), m.documents.PDF_TYPE, signal);
const chinese = await extract(m.documents.makeCjkPdf([v.chinese], 'simplifiedChinese'), m.documents.PDF_TYPE, signal);
const word = await extract(m.documents.makeDocx(v.xml), m.documents.WORD_TYPE, signal);
return { japanese, chinese, word };
""", timeout=60, japanese=JAPANESE, chinese=CHINESE, xml=PYTHON_DOCX_XML)
    checks.equal(others, {"ok": True, "value": {
        "japanese": {"text": "\n\nPage 1\n" + JAPANESE, "state": "ready"},
        "chinese": {"text": "\n\nPage 1\n" + CHINESE, "state": "ready"},
        "word": {"text": "Sommaire\t45\nCase Western Reserve University\nchet.ramey@case.edu", "state": "ready"},
    }}, "the Japanese and Chinese PDFs' text and the Word file's text, tabs and line breaks")

    # Its preview draws the Japanese characters (with a font of the system, or boxes where it has none).
    shown = shell.run("""
t.keep('hide', m.documents.showPdfPreview(new Blob([m.documents.makeJapanesePdf([v.japanese], 40)])));
return true;""", japanese=JAPANESE)
    checks.check(shown["ok"], f"the Japanese preview is shown: {shown}")
    shell.wait_for("""
const canvas = document.querySelector('canvas.pdf-preview__page');
if (!canvas || canvas.width === 0 || canvas.hidden) return false;
const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, 200).data;
let dark = 0;
for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] === 255 && pixels[i] < 128) dark += 1;
return dark > 500;
""", timeout=30)
    shell.run("t.get('hide')(); return true;")

    # The pictures of PDFs whose only content is a JPEG 2000 or a JBIG2 picture are drawn.
    for name, points in PICTURES:
        with open(os.path.join(FIXTURES, name), "rb") as f:
            data = base64.b64encode(f.read()).decode()
        shown = shell.run("""
const bytes = Uint8Array.from(atob(v.data), (c) => c.charCodeAt(0));
t.keep('hide', m.documents.showPdfPreview(new Blob([bytes])));
return true;""", data=data)
        checks.check(shown["ok"], f"the preview of {name} is shown: {shown}")
        where = {key: [x, y] for key, (x, y, _) in points.items()}
        expected = {key: list(colour) for key, (_, _, colour) in points.items()}

        def close_to_expected(seen):
            return seen is not None and all(
                all(abs(a - b) <= 8 for a, b in zip(seen[key], colour)) for key, colour in expected.items())

        try:
            wait_until(lambda: close_to_expected(shell.run(PREVIEW_PIXELS, points=where).get("value")),
                       f"the picture of {name}", timeout=30)
        except ShellError:
            pass  # what was drawn is reported below
        pixels = shell.run(PREVIEW_PIXELS, points=where).get("value")
        checks.check(close_to_expected(pixels), f"the preview of {name} shows its picture: {pixels}, not {expected}")
        shell.run("t.get('hide')(); return true;")
    checks.equal(shell.run("return t.get('violations');"), {"ok": True, "value": []},
                 "no content security policy violation while reading and drawing")

    # A worker started from a script of the program's own, as the PDF worker is (its code reads
    # untrusted files), reaches nothing outside and runs no text as code; only WebAssembly compiles.
    outside = http.server.ThreadingHTTPServer(("127.0.0.1", 0), OutsideServer)
    threading.Thread(target=outside.serve_forever, daemon=True).start()
    try:
        probed = shell.run("return await m.documents.probeFromWorker(v.origin);", timeout=30,
                           origin=f"http://127.0.0.1:{outside.server_address[1]}")
    finally:
        outside.shutdown()
        outside.server_close()
    print(f"worker probe: {probed}; outside server saw {OutsideServer.seen}", flush=True)
    checks.equal(OutsideServer.seen, [], "no request from the worker reached the outside server")
    value = probed.get("value") or {}
    checks.check(probed["ok"] and all(value[key].startswith("refused") for key in
                                      ("fetched", "socket", "imported", "evaluated", "built")),
                 f"the worker's fetch, socket, import and evals are refused: {probed}")
    checks.equal(value.get("compiled"), "done", "the worker instantiates WebAssembly")
finally:
    shell.quit()

# Sealed: the phrase is nowhere in the web view's stored files, while the
# sealed record (at least the PDF's size) is.
phrase = PHRASE.encode()
found = [path for path in stored_files(home) if phrase in open(path, "rb").read()]
checks.equal(found, [], "no stored file holds the document's text in the clear")
checks.check(sum(os.path.getsize(p) for p in stored_files(home) if "indexeddb" in p.lower()) > 1000,
             "the web view's IndexedDB holds the sealed record")

# After a restart the document is there again, with its text.
shell = TestShell(home=home)
try:
    shell.wait_loaded()
    shell.wait_test_entry()
    again = shell.run(STORE + """
return store.list('dossier-1', 'confidentialite').map((doc) => [doc.name, doc.indexState, doc.text.includes(v.phrase)]);
""", timeout=60, phrase=PHRASE)
    checks.equal(again, {"ok": True, "value": [["Contrat.pdf", "ready", True]]}, "the document after a restart")
finally:
    shell.quit()

checks.finish()
