"""Adding one document to a full dossier in the real program (not a test):
the time the page's own document store takes to add a 1 MiB PDF to a dossier
already holding 199 documents (100 MiB in all once it is added), kept sealed on
the device, beside adding the same kind of PDF to an empty dossier; and the
time to remove it again, beside the same in the empty dossier. The dossier is
the workspace's own, so the page opens its documents at start as it does for a
person. Run it through bench/adding-bench.sh."""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell, start_keyring  # noqa: E402

RUNS = int(os.environ.get("RUNS", "3"))
STORED = 199
STORED_BYTES = 512 * 1024

# A workspace kept on the device with one dossier, stored through the
# protected storage the page opened; with `count` documents of `bytes` each
# in it, written in one go through the page's sealed document backend (the
# page's own store would rewrite the whole set for every one of them).
SEED = """
const id = crypto.randomUUID();
const store = new m.workspace.LocalWorkspaceStore(m.protection.workspaceStorage(m.workspace.pageLocalStorage()),
  m.workspace.workspaceLock(m.workspace.pageLocks()));
const written = await store.write({ ...m.workspace.defaultWorkspace(), version: 2,
  dossiers: [{ id, title: 'Bail commercial', notes: '', preparation: null, updatedAt: new Date().toISOString() }] });
localStorage.setItem('zorvik.profile.v1', 'lawyer');
const words = ['contrat', 'bail', 'préavis', 'loyer', 'article', 'résiliation', 'partie', 'clause', 'délai', 'écrit'];
const documents = [];
for (let i = 0; i < v.count; i += 1) {
  const bytes = new Uint8Array(v.bytes);
  for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  documents.push({ id: crypto.randomUUID(), dossierId: id, name: `piece-${i + 1}.pdf`, type: 'application/pdf',
    size: bytes.length, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
    createdAt: new Date().toISOString(), text: Array.from({ length: 800 }, (_, w) => words[(i + w * 7) % 10]).join(' '),
    indexState: 'ready', blob: new Blob([bytes], { type: 'application/pdf' }) });
}
if (documents.length > 0) {
  const backend = m.documents.backendForSlot(m.protection.documentBackendSlot());
  await backend.replace(documents);
  await backend.close();
}
return { id, written };
"""

# A one-page PDF of 1 MiB: a line of text over a picture (a photographed page).
PDF = """
const pdfOf = (label) => {
  const side = 591;
  const pixels = new Uint8Array(side * side * 3);
  for (let at = 0; at < pixels.length; at += 65536) crypto.getRandomValues(pixels.subarray(at, at + 65536));
  const text = (s) => new TextEncoder().encode(s);
  const content = `BT /F1 14 Tf 72 760 Td (Constat des lieux, ${label}) Tj ET q 420 0 0 420 96 240 cm /Im1 Do Q`;
  const objects = [
    [text('<< /Type /Catalog /Pages 2 0 R >>')],
    [text('<< /Type /Pages /Kids [3 0 R] /Count 1 >>')],
    [text('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >>'
      + ' /XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>')],
    [text('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>')],
    [text(`<< /Length ${content.length} >>\\nstream\\n${content}\\nendstream`)],
    [text(`<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceRGB`
      + ` /BitsPerComponent 8 /Length ${pixels.length} >>\\nstream\\n`), pixels, text('\\nendstream')],
  ];
  const parts = [text('%PDF-1.4\\n')];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((pieces, i) => {
    offsets.push(length);
    for (const piece of [text(`${i + 1} 0 obj\\n`), ...pieces, text('\\nendobj\\n')]) { parts.push(piece); length += piece.length; }
  });
  parts.push(text(`xref\\n0 ${objects.length + 1}\\n0000000000 65535 f \\n`
    + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \\n`).join('')
    + `trailer\\n<< /Size ${objects.length + 1} /Root 1 0 R >>\\nstartxref\\n${length}\\n%%EOF\\n`));
  return new File(parts, `constat-${label}.pdf`, { type: 'application/pdf' });
};
"""

# The page's own store, once the page has opened the dossier's documents:
# each run adds a new PDF, then removes it.
MEASURE = PDF + """
const store = m.documents.localDocumentStore;
const opened = performance.now();
while (!(store.ready && store.list(v.id).length === v.count)) {
  if (performance.now() - opened > 240000) throw new Error(`not opened: ${store.error} ${store.list(v.id).length}`);
  await new Promise((r) => setTimeout(r, 20));
}
const openMs = performance.now() - opened;
const adds = [], removals = [];
let bytes = 0;
for (let run = 0; run < v.runs; run += 1) {
  const file = pdfOf(`${v.count}-${run}`);
  bytes = file.size;
  let start = performance.now();
  const added = await store.add(v.id, file, new AbortController().signal);
  adds.push(performance.now() - start);
  if (added.duplicate || added.document.indexState !== 'ready') throw new Error(`unexpected addition ${added.document.indexState}`);
  start = performance.now();
  await store.remove(v.id, added.document.id);
  removals.push(performance.now() - start);
}
const total = store.list(v.id).reduce((sum, d) => sum + d.size, 0) + bytes;
return { openMs, adds, removals, bytes, total };
"""


def one_setting(count):
    home = tempfile.mkdtemp(prefix=f"zorvik-bench-adding-{count}-")
    seed = TestShell(home=home)
    try:
        if seed.page_started()["protectedStorage"] is not True:
            raise RuntimeError("the protected storage did not open")
        answer = seed.run(SEED, timeout=300, count=count, bytes=STORED_BYTES)
        if not answer["ok"] or not answer["value"]["written"]:
            raise RuntimeError(f"seeding failed: {answer}")
        dossier = answer["value"]["id"]
    finally:
        seed.quit()

    shell = TestShell(home=home)
    try:
        shell.page_started()
        answer = shell.run(MEASURE, timeout=600, id=dossier, count=count, runs=RUNS)
        if not answer["ok"]:
            raise RuntimeError(answer)
        return answer["value"]
    finally:
        shell.quit()
        shutil.rmtree(home, ignore_errors=True)  # about 100 MiB of stored documents


def main():
    keyring = tempfile.mkdtemp(prefix="zorvik-bench-keyring-")
    try:
        start_keyring(keyring)
        figures()
    finally:
        shutil.rmtree(keyring, ignore_errors=True)


def figures():
    full = one_setting(STORED)
    empty = one_setting(0)
    mib = lambda n: f"{n / 1048576:.1f} MiB"  # noqa: E731
    add_full, add_empty = statistics.median(full["adds"]), statistics.median(empty["adds"])
    rm_full, rm_empty = statistics.median(full["removals"]), statistics.median(empty["removals"])
    print(f"one PDF of {mib(full['bytes'])} added to a dossier kept sealed on the device, through the page's own"
          f" document store (median of {RUNS} runs; each added PDF is removed again)")
    print(f"dossier of {STORED} documents ({mib(full['total'])} with the new one; opened at start in"
          f" {full['openMs'] / 1000:.1f} s): add {add_full:.0f} ms, remove {rm_full:.0f} ms")
    print(f"empty dossier: add {add_empty:.0f} ms, remove {rm_empty:.0f} ms")
    print(f"ratio full / empty: add {add_full / add_empty:.2f}, remove {rm_full / rm_empty:.2f}")


main()
