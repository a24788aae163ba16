"""Local documents in the web view of the real program (not a test): the
extraction time of a 100-page PDF and of a 5 MB Word file beside the
libraries reading the same files alone, and the time to reopen a dossier of
200 sealed documents beside the same records unsealed, with the web process's
memory before and after. Runs the test shell's page (its test-only entry);
run it through bench/documents-bench.sh."""

import os
import secrets
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell  # noqa: E402
from process_memory import children_of, memory_of  # noqa: E402

RUNS = int(os.environ.get("RUNS", "3"))

WORDS = """
const vocabulary = ['contrat', 'bail', 'préavis', 'loyer', 'article', 'résiliation', 'partie', 'clause', 'délai', 'écrit'];
const words = (seed, count) => {
  let x = seed;
  return Array.from({ length: count }, () => vocabulary[(x = (x * 1103515245 + 12345) % 2147483648) % 10]).join(' ');
};
const timed = async (runs, work) => {
  const times = [];
  for (let i = 0; i < runs; i += 1) { const start = performance.now(); await work(); times.push(performance.now() - start); }
  return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
};
const d = m.documents;
"""

EXTRACTION = WORDS + """
const extract = await d.loadExtractDocument();
const library = await d.loadPdfLibrary();
const live = new AbortController().signal;
const pdf = d.makePdf(Array.from({ length: 100 }, (_, p) => Array.from({ length: 40 }, (_, l) => words(p * 40 + l, 9))), 10);
const pdfOurs = await timed(v.runs, () => extract(pdf, 'application/pdf', live));
const pdfAnchor = await timed(v.runs, async () => {
  const task = library.getDocument({ data: pdf.slice(), ...d.PDF_OPEN_OPTIONS });
  const document = await task.promise;
  for (let n = 1; n <= document.numPages; n += 1) {
    const reader = (await document.getPage(n)).streamTextContent().getReader();
    while (!(await reader.read()).done);
  }
  await task.destroy();
});
const xml = new TextEncoder().encode(d.wordDocumentXml(Array.from({ length: 12000 }, (_, i) => words(i, 60))));
const picture = crypto.getRandomValues(new Uint8Array(65536));
const files = { 'word/document.xml': xml };
for (let i = 0; i < 73; i += 1) files[`word/media/image${i}.png`] = [picture, { level: 0 }];
const docx = d.zipSync(files);
const type = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const wordOurs = await timed(v.runs, () => extract(docx, type, live));
const wordAnchor = await timed(v.runs, async () => {
  const entries = d.unzipSync(docx);
  const parsed = new DOMParser().parseFromString(new TextDecoder().decode(entries['word/document.xml']), 'application/xml');
  return parsed.documentElement.textContent.length;
});
return { pdfOurs, pdfAnchor, pdfBytes: pdf.length, wordOurs, wordAnchor, docxBytes: docx.length, xmlBytes: xml.length };
"""

def backend(kind):
    if kind == "sealed":
        return """
const key = await crypto.subtle.importKey('raw', Uint8Array.from(v.key), 'AES-GCM', false, ['encrypt', 'decrypt']);
const backend = new d.EncryptedDocumentBackend(key, new d.PlainDocumentBackend());
"""
    return "const backend = new d.PlainDocumentBackend();\n"


def fill(kind, key):
    """A dossier of 200 documents of 50 KB of text each, stored."""
    home = tempfile.mkdtemp(prefix=f"zorvik-bench-{kind}-")
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        shell.wait_test_entry()
        answer = shell.run(WORDS + backend(kind) + """
const store = new d.LocalDocumentStore({ backend: () => backend });
await store.configure(['dossier'], 'device');
for (let i = 0; i < 200; i += 1) {
  await store.add('dossier', new File([`${i} ${words(i, 7000)}`], `piece-${i}.txt`), new AbortController().signal);
}
return store.list('dossier').reduce((sum, doc) => sum + doc.size, 0);
""", timeout=600, key=key)
        if not answer["ok"]:
            raise RuntimeError(answer)
        return home, answer["value"]
    finally:
        shell.quit()


def web_process_pss(shell):
    pids = children_of(shell.proc.pid)
    total = 0
    for pid in pids:
        pss, _, names = memory_of([pid])
        if names and names[0].startswith("WebKitWebProc"):
            total += pss
    return total


def reopen(kind, home, key):
    """Median time to reopen the dossier in a fresh page, and the web process's PSS before and after."""
    times, before, after = [], [], []
    for _ in range(RUNS):
        shell = TestShell(home=home)
        try:
            shell.wait_loaded()
            shell.wait_test_entry()
            shell.eval("await new Promise((r) => setTimeout(r, 500)); return true;")
            before.append(web_process_pss(shell))
            answer = shell.run(WORDS + backend(kind) + """
const store = t.keep('store', new d.LocalDocumentStore({ backend: () => backend }));
const start = performance.now();
await store.configure(['dossier'], 'device');
if (store.list('dossier').length !== 200) throw new Error('not reopened');
return performance.now() - start;
""", timeout=300, key=key)
            if not answer["ok"]:
                raise RuntimeError(answer)
            times.append(answer["value"])
            shell.eval("await new Promise((r) => setTimeout(r, 500)); return true;")
            after.append(web_process_pss(shell))
        finally:
            shell.quit()
    return statistics.median(times), statistics.median(before), statistics.median(after)


def main():
    key = list(secrets.token_bytes(32))
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.wait_test_entry()
        answer = shell.run(EXTRACTION, timeout=600, runs=RUNS)
        if not answer["ok"]:
            raise RuntimeError(answer)
        e = answer["value"]
    finally:
        shell.quit()
    mib = lambda n: f"{n / 1048576:.1f} MiB"  # noqa: E731
    print(f"local documents in the web view (WebKitGTK; median of {RUNS} runs)")
    print(f"PDF, 100 pages, {mib(e['pdfBytes'])}: {e['pdfOurs']:.0f} ms | PDF.js text alone: {e['pdfAnchor']:.0f} ms"
          f" | ratio {e['pdfOurs'] / e['pdfAnchor']:.2f}")
    print(f"Word, {mib(e['docxBytes'])} (document part {mib(e['xmlBytes'])}): {e['wordOurs']:.0f} ms"
          f" | unzip all + parse + all text: {e['wordAnchor']:.0f} ms | ratio {e['wordOurs'] / e['wordAnchor']:.2f}")

    sealed_home, size = fill("sealed", key)
    plain_home, _ = fill("plain", key)
    sealed = reopen("sealed", sealed_home, key)
    plain = reopen("plain", plain_home, key)
    print(f"Reopen a dossier of 200 sealed documents ({mib(size)}): {sealed[0]:.0f} ms"
          f" | the same records unsealed: {plain[0]:.0f} ms | ratio {sealed[0] / plain[0]:.2f}")
    print(f"Web process memory (PSS) before and after reopening: sealed {sealed[1] / 1024:.0f} -> {sealed[2] / 1024:.0f} MiB,"
          f" unsealed {plain[1] / 1024:.0f} -> {plain[2] / 1024:.0f} MiB")


main()
