"""Search in a dossier's documents in the web view of the real program (not a
test): ten documents of 2,000,000 characters each in one dossier, shown by the
documents view; the time from a keystroke in its search field to the list
drawn, beside the same keystroke when it leaves no query (a space alone
searches nothing, so the full list is drawn). Once with French text (its
apostrophes and œ as French text holds them) and once with Persian text (its
zero-width non-joiners, a word stretched by tatweels, shaped forms as PDF
files hold them), each in a page of its own. Runs the test shell's page (its
test-only entry); run it through bench/search-bench.sh."""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell  # noqa: E402

RUNS = int(os.environ.get("RUNS", "3"))
# Milliseconds between the view shown and the first keystroke (the view prepares the search meanwhile).
FIRST_WAIT_MS = int(os.environ.get("FIRST_WAIT_MS", "0"))
DOCUMENTS = 10
CHARACTERS = 2_000_000
# Each text's words, and the query typed letter by letter.
TEXTS = {
    "French": (["contrat", "bail", "préavis", "loyer", "l’article", "résiliation", "partie", "clause", "délai", "écrit",
                "bailleur", "locataire", "dépôt", "garantie", "d’état", "lieux", "charges", "qu’il", "œuvre", "congé"],
               "résiliation"),
    "Persian": (["قرارداد", "اجاره", "می‌شود", "مستأجر", "موجر", "فسخ", "ماده", "طرفین", "مهلت", "شرط",
                 "ودیعه", "تضمین", "اجاره‌بها", "تخلیه", "خسارت", "دادگاه", "ﺣﻜﻢ", "قانون",
                 "تبصره", "اعلامـــ"],
                "تخلیه"),
}

# The dossier's documents, added through the page's document store (kept for
# this session only: the figures are the view's, not the storage's), and the
# documents view shown over the page with that store.
SETUP = """
const vocabulary = v.vocabulary;
const text = (seed, length) => {
  let x = seed;
  const parts = [];
  let size = 0;
  while (size < length) {
    x = (x * 1103515245 + 12345) % 2147483648;
    const word = vocabulary[x % vocabulary.length];
    parts.push(word);
    size += word.length + 1;
  }
  return parts.join(' ').slice(0, length);
};
const store = t.keep('store', new m.documents.LocalDocumentStore({ backend: () => new m.documents.PlainDocumentBackend() }));
await store.configure(['dossier'], 'session');
for (let i = 0; i < v.documents; i += 1) {
  const file = new File([text(i + 1, v.characters)], `piece-${i + 1}.txt`, { type: 'text/plain' });
  await store.add('dossier', file, new AbortController().signal);
}
const dossier = { id: 'dossier', title: 'Bail commercial', notes: '', preparation: null, updatedAt: new Date().toISOString() };
t.keep('hide', m.screens.showOverPage(m.screens.DossierDocumentsView, {
  dossier, workspace: { editDossier: () => true }, documents: store, sync: null, profile: null, retention: 'session',
  documentsReady: true, disabled: false, inShell: true, exportText: () => {}, askDelete: () => {},
}));
await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
return store.list('dossier').map((d) => d.text.length);
"""

# One keystroke: the field's value set as typing sets it and the input event
# React listens to, then the time until the next frame has been drawn.
KEYSTROKES = """
const field = document.querySelector('#zv-document-search');
const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
const drawn = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const times = [];
const items = [];
for (const value of v.values) {
  await drawn();
  const start = performance.now();
  setValue.call(field, value);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await drawn();
  times.push(performance.now() - start);
  items.push(document.querySelectorAll('[aria-label="Pièces du dossier"] li').length);
}
return { times, items };
"""


def keystrokes(shell, values):
    answer = shell.run(KEYSTROKES, timeout=300, values=values)
    if not answer["ok"]:
        raise RuntimeError(answer)
    return answer["value"]


def measure(vocabulary, query):
    """The keystrokes of one text in a page of its own."""
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.wait_test_entry()
        ready = shell.run(SETUP, timeout=300, documents=DOCUMENTS, characters=CHARACTERS, vocabulary=vocabulary)
        if not ready["ok"]:
            raise RuntimeError(ready)
        lengths = ready["value"]
        prefixes = [query[:n] for n in range(1, len(query) + 1)]

        # The first query folds what the view has not folded ahead of it; it is shown apart.
        shell.run("await new Promise((r) => setTimeout(r, v.wait)); return true;", timeout=60, wait=FIRST_WAIT_MS)
        first = keystrokes(shell, [query[0], ""])
        typed, cleared, spaces, listed = [], [], [], []
        for _ in range(RUNS):
            run = keystrokes(shell, prefixes + [""] + [" ", ""])
            typed += run["times"][:len(prefixes)]
            listed += run["items"][:len(prefixes)]
            cleared.append(run["times"][len(prefixes)])
            spaces += run["times"][len(prefixes) + 1:]
    finally:
        shell.quit()
    return lengths, first, typed, cleared, spaces, listed


def main():
    for language, (vocabulary, query) in TEXTS.items():
        lengths, first, typed, cleared, spaces, listed = measure(vocabulary, query)
        query_median = statistics.median(typed)
        anchor_median = statistics.median(spaces + cleared)
        print(f"{language}: search in one dossier of {len(lengths)} documents of {statistics.median(lengths):,.0f}"
              f" characters (web view, WebKitGTK; {RUNS} runs of typing \"{query}\" letter by letter)")
        print(f"  first keystroke of the first query, {FIRST_WAIT_MS} ms after the view was shown:"
              f" {first['times'][0]:.0f} ms")
        print(f"  keystroke to list drawn, with a query: median {query_median:.0f} ms, max {max(typed):.0f} ms"
              f" ({min(listed)}-{max(listed)} documents listed)")
        print(f"  keystroke to list drawn, no query (a space alone, or the field emptied): median {anchor_median:.0f} ms,"
              f" max {max(spaces + cleared):.0f} ms")
        print(f"  ratio query / no query (medians): {query_median / anchor_median:.2f}")


main()
