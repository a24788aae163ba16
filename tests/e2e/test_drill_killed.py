"""Fault drill: the program killed (it and every process under it stopped at
once, then killed) in the middle of its work, then started again on the same
folders.
Usage: test_drill_killed.py SCENARIO
  workspace: 200 dossiers kept sealed on the device; a note is being typed
             with real key presses into the first dossier when the program
             is killed, at three moments: while the keys still arrive, just
             after the page's last write returned, and once that write is
             in the storage file on disk. After each restart the workspace
             opens without a protection message, holds the 200 dossiers
             unchanged but for the note, and the note is the note before
             typing plus a first part of what was typed (the state of one
             write, never a mix); after the write that reached the disk, it
             is exactly that write. Last, the program itself (its own page,
             no test entry) is started on what the kills left and killed
             as it opens the stored workspace, which stays as it was.
  documents: a batch of documents is being stored in a dossier (sealed, in
             the web view's database) when the program is killed; after the
             restart every document listed is whole, those confirmed before
             the kill are there, and the store takes the batch again without
             doubles.
  sync:      (stand-in) a synchronisation is under way when the program is
             killed: once while the dossier's creation is at the service, once
             while its document's upload is; after each restart the next
             synchronisation neither loses nor doubles a dossier or a
             document, on either side."""

import fnmatch
import os
import secrets
import subprocess
import sys
import tempfile
import time

from drills import dump, files_holding, holds_open, kill_program, kill_tree
from harness import PRODUCT, Checks, ShellError, TestShell, Unmet, private_env, start_keyring, wait_until
from page_scripts import FOCUS_NOTES, SIGNED_IN_ACCOUNT, STORED_WORKSPACE
from seeding import SEALED, seed_dossiers

DOSSIERS = 200

# The first dossier's notes, open with the caret at their end; every write of the sealed
# workspace is noted (the sealed text as written).
WATCH = FOCUS_NOTES + """
const writes = t.keep('writes', []);
const setItem = Storage.prototype.setItem;
Storage.prototype.setItem = function (key, value) {
  const result = setItem.call(this, key, value);
  if (key === 'zorvik.workspace.encrypted.v1') writes.push(value);
  return result;
};
return document.activeElement === field && field.value;
"""

# Holds the next sealing of the workspace (its encryption) until the program is killed: a
# write caught half-way, after the page took the change and before the stored copy changed.
HOLD_SEALING = """
const held = t.keep('sealing', {held: false});
const encrypt = crypto.subtle.encrypt.bind(crypto.subtle);
crypto.subtle.encrypt = (...args) => {
  if (held.held) return encrypt(...args);
  held.held = true;
  return new Promise(() => {});
};
return true;
"""

# The notes each write held, opened with the page's key.
WRITTEN = """
const held = [];
for (const sealed of t.get('writes')) {
  held.push(JSON.parse(await m.protection.openText(m.protection.protectedKey(), sealed)).dossiers[0].notes);
}
return {held, last: t.get('writes').at(-1) ?? null, field: document.querySelector('.zv-notes').value};
"""


def key_name(character):
    return "space" if character == " " else character


def stored_view(shell):
    shell.wait_for("return document.querySelectorAll('.sidebar__dossier').length === %d"
                   " && !!document.querySelector('.zv-item');" % DOSSIERS, timeout=60)
    outcome = shell.run(STORED_WORKSPACE, timeout=60)
    if not outcome.get("ok"):
        raise ShellError(f"the stored workspace cannot be read: {outcome}")
    return outcome["value"]


def type_keys(shell, text):
    for character in text:
        shell.call("key", key=key_name(character))


def written(shell):
    outcome = shell.run(WRITTEN, timeout=60)
    if not outcome.get("ok"):
        raise ShellError(f"the writes cannot be read: {outcome}")
    return outcome["value"]


def on_disk(home, sealed):
    """True once the storage files under the program's data folder hold the sealed text."""
    marker = sealed[-48:]
    return files_holding(os.path.join(home, "data", "zorvik", "localstorage"), [marker]) != []


def workspace(checks):
    home = tempfile.mkdtemp(prefix="zorvik-drill-killed-")
    start_keyring(home)
    seeded, status = seed_dossiers(home, DOSSIERS, repeat=40)
    checks.equal(seeded.get("value"), SEALED, f"200 dossiers kept sealed ({dump(seeded)})")
    checks.equal(status, 0, "the seeding run ends normally")

    shell = TestShell(home=home)
    shell.page_started()
    before = stored_view(shell)
    for moment, phrase in (("while typing", "premiere relance envoyee "), ("mid-write", "appel du bailleur "),
                           ("just after a write", "seconde relance sans reponse "), ("once on disk", "mise en demeure le douze ")):
        note = shell.run(WATCH).get("value")
        checks.equal(note, before["note"], f"{moment}: the field shows the stored note")
        if moment == "mid-write":
            shell.run(HOLD_SEALING)
        type_keys(shell, phrase)
        if moment == "while typing":
            seen = written(shell)
        elif moment == "mid-write":
            shell.wait_for("return window.__ZORVIK_TEST__.run(async (m, t) => t.get('sealing').held).then((o) => o.ok && o.value);")
            seen = written(shell)
            checks.equal(seen["held"], [], f"{moment}: the write is held before the stored copy changed")
        else:
            shell.wait_for("return window.__ZORVIK_TEST__.run(async (m, t) => t.get('writes').length > 0 &&"
                           " document.querySelector('.zv-notes').value.endsWith(%r))"
                           ".then((o) => o.ok && o.value);" % phrase, timeout=30)
            def caught_up():
                now = written(shell)
                return now if now["held"] and now["held"][-1] == now["field"] else Unmet(f"the writes {now}")
            seen = wait_until(caught_up, "the last write to hold the field's text", interval=0.02)
            if moment == "once on disk":
                try:
                    wait_until(lambda: on_disk(home, seen["last"]), "the last write to reach the storage file")
                except ShellError as error:
                    print(error, flush=True)
                checks.check(on_disk(home, seen["last"]), f"{moment}: the last write reached the storage file")
                seen = written(shell)
        killed = kill_program(shell)
        checks.check(killed >= 3, f"{moment}: the program and its web processes are killed ({killed})")

        shell = TestShell(home=home)
        started = shell.page_started()
        checks.equal(started["protectedStorage"], True, f"{moment}: after the restart the protected storage opens")
        after = stored_view(shell)
        checks.equal(after["warnings"], [], f"{moment}: no protection message (never \"corrupt\")")
        checks.equal((after["count"], after["dossiers"]), (DOSSIERS, DOSSIERS), f"{moment}: 200 dossiers, all listed")
        checks.equal(after["rest"], before["rest"], f"{moment}: every other dossier and field unchanged")
        typed = after["note"][len(before["note"]):] if after["note"].startswith(before["note"]) else None
        checks.check(typed is not None and phrase.startswith(typed),
                     f"{moment}: the note is the earlier note plus a first part of the typing ({after['note'][-60:]!r})")
        states = [before["note"]] + seen["held"]
        if moment == "once on disk":
            checks.equal(after["note"], seen["held"][-1], f"{moment}: exactly the last write")
        elif moment == "mid-write":
            checks.equal(after["note"], before["note"], f"{moment}: the state before the write")
        else:
            checks.check(after["note"] in states or moment == "while typing",
                         f"{moment}: the state before or after one of the page's writes")
        print(f"{moment}: {len(seen['held'])} writes seen, kept {len(typed or '')} of {len(phrase)} typed characters",
              flush=True)
        before = after
    checks.equal(shell.quit(), 0, "the last run ends normally")

    # The program itself, with its own page (the test shell adds a test-only entry to it),
    # started on these folders and killed once its web view has the storage file open.
    storage = os.path.join(home, "data", "zorvik", "localstorage", "zorvk_localhost_0.localstorage")
    program = subprocess.Popen([PRODUCT], env=private_env(home), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while program.poll() is None and not holds_open(program.pid, storage) and time.monotonic() < deadline:
        time.sleep(0.05)
    checks.check(program.poll() is None and holds_open(program.pid, storage),
                 f"the program starts on the folders the kills left and opens the stored workspace ({program.poll()})")
    kill_tree(program)
    shell = TestShell(home=home)
    try:
        shell.page_started()
        after = stored_view(shell)
        checks.equal((after["warnings"], after["note"], after["rest"]), ([], before["note"], before["rest"]),
                     "the program killed as it opened the workspace: the workspace as it was")
    finally:
        checks.equal(shell.quit(), 0, "the check after the program's run ends normally")


# The page's document store as the screens use it, kept on the device (sealed, in the web
# view's database), opened for one dossier.
DOCUMENT_STORE = """
const page = m.page.startedPage();
await page.rendered;
const store = t.keep('store', m.documents.localDocumentStore);
while (!store.ready && store.error === '') await new Promise((r) => setTimeout(r, 20));
if (m.protection.documentBackendSlot().kind !== 'encrypted') throw new Error('no sealed backend');
await store.configure(['dossier-1'], 'device');
"""

# The texts of the batch: distinct, a few hundred kilobytes each.
BATCH = """
const texts = Array.from({length: v.count}, (_, i) => `Pièce ${i + 1} : ` + `ligne ${i + 1} du constat d’huissier. `.repeat(6000));
t.keep('texts', texts);
"""

# Adds the batch one document after the other, as the documents view does with a drop of
# several files; each confirmed addition is noted.
ADD_BATCH = DOCUMENT_STORE + BATCH + """
const confirmed = t.keep('confirmed', []);
for (const [i, text] of texts.entries()) {
  // The batch stops short of its end, so the kill always comes mid-batch however fast the
  // machine: the drill waits for three confirmed additions, the fourth is then being stored
  // (or just stored) when the kill comes, and the last two never start.
  if (i === 4) await new Promise(() => {});
  const added = await store.add('dossier-1', new File([text], `piece-${i + 1}.txt`, {type: 'text/plain'}), new AbortController().signal);
  confirmed.push(added.document.name);
}
return confirmed;
"""

# What the store holds: each document's name, and whether its bytes are exactly its text.
LISTED = DOCUMENT_STORE + BATCH + """
const listed = [];
for (const doc of store.list('dossier-1')) {
  const i = Number(doc.name.slice(6, -4)) - 1;
  listed.push([doc.name, (await doc.blob.text()) === texts[i] && doc.text === texts[i]]);
}
return {listed, error: store.error};
"""

READD = BATCH + """
const store = t.get('store');
const duplicates = [];
for (const [i, text] of texts.entries()) {
  const added = await store.add('dossier-1', new File([text], `piece-${i + 1}.txt`, {type: 'text/plain'}), new AbortController().signal);
  duplicates.push(added.duplicate);
}
return {duplicates, names: store.list('dossier-1').map((doc) => doc.name)};
"""


def documents(checks):
    count = 6
    home = tempfile.mkdtemp(prefix="zorvik-drill-killed-documents-")
    start_keyring(home)
    shell = TestShell(home=home)
    shell.page_started()
    shell.start("batch", ADD_BATCH, count=count)
    shell.wait_for("return window.__ZORVIK_TEST__.run(async (m, t) => t.get('confirmed').length >= 3)"
                   ".then((o) => o.ok && o.value);", timeout=60)
    confirmed = shell.run("return [...t.get('confirmed')];").get("value") or []
    killed = kill_program(shell)
    checks.check(3 <= len(confirmed) < count, f"killed mid-batch, after {len(confirmed)} of {count} additions confirmed ({killed} processes)")

    shell = TestShell(home=home)
    try:
        shell.page_started()
        held = shell.run(LISTED, timeout=120, count=count)
        value = held.get("value") or {}
        listed = value.get("listed") or []
        print(f"documents: {len(confirmed)} confirmed before the kill, {len(listed)} listed after the restart", flush=True)
        checks.equal(value.get("error"), "", f"after the restart the documents open ({dump(held)})")
        checks.equal([whole for _, whole in listed], [True] * len(listed), "every document listed is whole")
        names = [name for name, _ in listed]
        # Their order after a restart is the database's, not the order of addition.
        checks.check(set(confirmed) <= set(names), f"the documents confirmed before the kill are there ({names})")
        checks.equal(len(set(names)), len(names), "no document twice")
        again = shell.run(READD, timeout=120, count=count).get("value") or {}
        checks.equal(again.get("duplicates"), [name in names for name in (f"piece-{i + 1}.txt" for i in range(count))],
                     f"the batch again: the documents kept are known, the others added ({dump(again)})")
        kept = again.get("names") or []
        checks.equal((sorted(kept), len(kept)), (sorted(f"piece-{i + 1}.txt" for i in range(count)), count),
                     "the whole batch, each document once")
    finally:
        checks.equal(shell.quit(), 0, "the run after the restart ends normally")


LOCAL = "6b1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b"

# Signed in for this run (the stand-in knows the account across runs), then the workspace
# kept in the web view's local storage (seeded the first time only, with one dossier), its
# documents sealed in the web view's database and the journal sealed in local storage, both
# with a key handed over here as the keychain vault would, and the engine over them.
SYNC_SIDE = SIGNED_IN_ACCOUNT + """
const key = await crypto.subtle.importKey('raw', Uint8Array.from(v.key), 'AES-GCM', false, ['encrypt', 'decrypt']);
const w = m.workspace, d = m.documents, s = m.sync;
if (v.seed) {
  localStorage.setItem(w.WORKSPACE_KEY, JSON.stringify({version: 2, draft: {question: '', facts: '', goal: '', documents: ''},
    preparation: null, dossiers: [{id: v.local, title: 'Licenciement Martin', notes: 'Entretien préalable le 3.\\n', preparation: null,
    updatedAt: new Date().toISOString(), category: 'client', related: ''}]}));
}
const store = new w.LocalWorkspaceStore(localStorage, w.workspaceLock(navigator.locks));
const backend = new d.EncryptedDocumentBackend(key, new d.PlainDocumentBackend());
const documents = t.keep('documents', new d.LocalDocumentStore({backend: () => backend}));
const controller = t.keep('controller', new w.WorkspaceController({store, pieces: new w.MemoryPiecesRegister(store.workspace),
  documents, profileStorage: null}));
await controller.documentsSettled();
if (v.add) await documents.add(v.local, new File([v.add.text], v.add.name, {type: 'text/plain'}), new AbortController().signal);
const journal = await s.openSyncJournalStorage({protectedMode: true, key, storage: localStorage, locks: navigator.locks});
const side = s.createWorkspaceSyncSide({controller, documents, isMounted: () => true});
const snapshot = app.getSnapshot();
t.keep('engine', s.createDossierSyncEngine({client: snapshot.accountDossiers, files: snapshot.accountFiles,
  documents, journal, ...side}));
return {phase: snapshot.phase, protection: store.protection,
        dossiers: controller.snapshot.record.dossiers.map((x) => x.title), documents: documents.list(v.local).map((x) => x.name).sort()};
"""

SYNCHRONIZE = """
const result = await t.get('engine').synchronize(v.local);
return {result, documents: t.get('documents').list(v.local).map((x) => x.name).sort()};
"""

PULL = """
const result = await t.get('engine').pullNew();
return {result, dossiers: t.get('controller').snapshot.record.dossiers.map((x) => x.title)};
"""


def sync(checks):
    from harness import control  # the stand-in runs only for this scenario

    def account():
        records = next(iter(control("GET", "/service/dossiers").values()), [])
        return [(r["dossier"]["title"], sorted(d["name"] for d in control("GET", "/service/documents").get(r["dossier"]["id"], [])))
                for r in records]

    def run(home, seed=False, add=None):
        shell = TestShell(home=home)
        shell.wait_loaded()
        shell.wait_test_entry()
        made = shell.run(SYNC_SIDE, timeout=120, key=key, local=LOCAL, seed=seed, add=add)
        if not made.get("ok") or made["value"]["phase"] != "connected":
            raise ShellError(f"the synchronisation side did not start: {made}")
        return shell, made["value"]

    def kill_during(shell, route, what):
        control("POST", "/script", {"route": route, "delay_ms": 60000})
        shell.start("sync", SYNCHRONIZE, local=LOCAL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not any(
                fnmatch.fnmatchcase(r["method"] + " " + r["path"], route) for r in control("GET", "/log")["requests"][asked:]):
            time.sleep(0.02)
        checks.check(time.monotonic() < deadline, f"{what}: the request is at the service when the program is killed")
        kill_program(shell)

    key = list(secrets.token_bytes(32))
    home = tempfile.mkdtemp(prefix="zorvik-drill-killed-sync-")
    control("POST", "/reset")
    first = "Convocation à l’entretien préalable."
    shell, made = run(home, seed=True, add={"name": "convocation.txt", "text": first})
    checks.equal((made["dossiers"], made["documents"]), (["Licenciement Martin"], ["convocation.txt"]), "a local dossier with a document")
    checks.equal(shell.quit(), 0, "the first run ends normally, its work kept")
    shell, made = run(home)
    asked = len(control("GET", "/log")["requests"])
    kill_during(shell, "POST /v1/app/dossiers", "killed during the dossier's creation")

    shell, made = run(home)
    checks.equal((made["protection"], made["dossiers"], made["documents"]), (None, ["Licenciement Martin"], ["convocation.txt"]),
                 "after the restart: the local dossier and its document")
    again = shell.run(SYNCHRONIZE, timeout=120, local=LOCAL).get("value") or {}
    checks.equal((again.get("result") or {}).get("status"), "synchronized", f"the next synchronisation ({dump(again)})")
    checks.equal(account(), [("Licenciement Martin", ["convocation.txt"])], "the account holds the dossier once, with its document once")
    creations = [r for r in control("GET", "/log")["requests"] if r["method"] == "POST" and r["path"] == "/v1/app/dossiers"]
    keys = {next((value for name, value in r["headers"] if name.lower() == "idempotency-key"), None) for r in creations}
    checks.equal(len(keys), 1, f"the creation was sent again under its one key ({len(creations)} sendings)")

    second = "Lettre de licenciement du 20."
    checks.equal(shell.quit(), 0, "the second run ends normally")
    shell, made = run(home, add={"name": "lettre.txt", "text": second})
    checks.equal(shell.quit(), 0, "the third run ends normally, its work kept")
    shell, made = run(home)
    asked = len(control("GET", "/log")["requests"])
    kill_during(shell, "PUT /v1/app/dossiers/*/documents", "killed during a document's upload")

    shell, made = run(home)
    try:
        checks.equal(made["documents"], ["convocation.txt", "lettre.txt"], "after the restart: both documents on the device")
        again = shell.run(SYNCHRONIZE, timeout=120, local=LOCAL).get("value") or {}
        checks.equal((again.get("result") or {}).get("status"), "synchronized", f"the next synchronisation ({dump(again)})")
        checks.equal(again.get("documents"), ["convocation.txt", "lettre.txt"], "the device holds each document once")
        checks.equal(account(), [("Licenciement Martin", ["convocation.txt", "lettre.txt"])],
                     "the account holds the dossier once and each document once")
        pulled = shell.run(PULL, timeout=120).get("value") or {}
        checks.equal(pulled.get("dossiers"), ["Licenciement Martin"], f"a pull brings no second copy of the dossier ({dump(pulled)})")
    finally:
        checks.equal(shell.quit(), 0, "the last run ends normally")


SCENARIOS = {"workspace": workspace, "documents": documents, "sync": sync}

if __name__ == "__main__":
    scenario = sys.argv[1] if len(sys.argv) > 1 else ""
    if scenario not in SCENARIOS:
        sys.exit(__doc__)
    checks = Checks("drill_killed_" + scenario)
    SCENARIOS[scenario](checks)
    checks.finish()
