"""Fault drill: a full disk, in the real program. The program's data folder
and a folder the text is saved to are small tmpfs disks that the drill fills
(in a mount namespace of the scenario's own). A text export to the full disk
leaves no file behind, not even a partial one, keeps the file it was to
replace, and ends with the page's failure; once room is made, the same save
succeeds. On the full data disk (200 dossiers sealed on it) a document add
fails with the program's own French message, and a note typed there ends with
the storage failure's message (the web view takes the write in memory and
fails to put it on disk later, unseen by the page; the page's check that the
data folder takes a write, right after its own write, fails);
the workspace and documents stored earlier are read back whole after a
restart on the still-full disk; once room is made the next writes succeed
and are there after a restart; the same with a small workspace, whose writes
the web view would otherwise read back as kept."""

import json
import os
import tempfile

from drills import SmallDisk, dump, files_holding, private_mounts
from harness import Checks, ShellError, TestShell, start_keyring, wait_until
from page_scripts import OPEN_NOTES
from seeding import SEALED, seed_dossiers

# A text larger than any room a filled disk leaves.
TEXT = "Notes de l’entretien du 12 mars.\n" + "Le bailleur conteste l’état des lieux. " * 6000

# The workspace screen's exporter: it saves through the save dialog; started, not awaited.
SAVE = """
const exporter = t.keep('exporter', m.export.createLocalExporter());
try {
  return {ok: true, result: await exporter.save(v.text)};
} catch (error) {
  return {ok: false, code: error.code, fileEffect: error.fileEffect, message: error.message};
}
"""


def wait_dialog(shell, part):
    return wait_until(lambda: shell.call("save_dialog", action="inspect")[part], f"the {part} to open")


def save_to(shell, name, path, replace):
    shell.start(name, SAVE, text=TEXT)
    wait_dialog(shell, "chooser")
    shell.call("save_dialog", action="choose", path=path)
    if replace:
        wait_dialog(shell, "question")
        shell.call("save_dialog", action="replace")
    return (shell.outcome(name) or {}).get("value") or {}


def text_export(checks, shell):
    disk = SmallDisk(tempfile.mkdtemp(prefix="zorvik-drill-export-"), 1)
    try:
        target = os.path.join(disk.folder, "entretien.txt")
        with open(target, "wb") as f:
            f.write("Version précédente des notes.\n".encode())
        left = disk.fill()
        checks.equal(left, 0, "the export disk is full")

        failed = save_to(shell, "full", target, replace=True)
        checks.equal({k: failed.get(k) for k in ("ok", "code")}, {"ok": False, "code": "unavailable"},
                     f"export to a full disk: the save fails ({dump(failed)})")
        checks.equal(sorted(os.listdir(disk.folder)), ["ballast", "entretien.txt"],
                     "export to a full disk: no partial or temporary file is left")
        with open(target, "rb") as f:
            checks.equal(f.read(), "Version précédente des notes.\n".encode(), "export to a full disk: the earlier file is kept")
        checks.equal(failed.get("message"), "L’enregistrement de ce document n’a pas pu être confirmé.",
                     "export to a full disk: the save is not confirmed")

        disk.make_room()
        saved = save_to(shell, "room", target, replace=True)
        checks.equal(saved, {"ok": True, "result": {"status": "saved", "bytesWritten": len(TEXT.encode())}},
                     f"export once room is made: saved ({dump(saved)})")
        with open(target, "rb") as f:
            checks.equal(f.read() == TEXT.encode(), True, "export once room is made: the file holds the whole text")
    finally:
        disk.unmount()


SCREEN = """
const text = document.getElementById('root').textContent;
const field = document.querySelector('.zv-notes');
return {warnings: Object.values(m.protection.PROTECTION_MESSAGES).filter((message) => text.includes(message)),
        field: field && field.value, text: text.slice(0, 600)};
"""


# The page's document store as the screens configured it for the stored workspace.
ADD_DOCUMENT = """
const store = m.documents.localDocumentStore;
while (!store.ready && store.error === '') await new Promise((r) => setTimeout(r, 20));
const id = JSON.parse(await m.protection.openText(m.protection.protectedKey(),
  localStorage.getItem('zorvik.workspace.encrypted.v1'))).dossiers[0].id;
try {
  const added = await store.add(id, new File([v.text], v.filename, {type: 'text/plain'}), new AbortController().signal);
  return {added: added.document.name};
} catch (error) {
  return {failed: error.message};
}
"""

DOCUMENTS = """
const store = m.documents.localDocumentStore;
while (!store.ready && store.error === '') await new Promise((r) => setTimeout(r, 20));
const id = JSON.parse(await m.protection.openText(m.protection.protectedKey(),
  localStorage.getItem('zorvik.workspace.encrypted.v1'))).dossiers[0].id;
const listed = [];
for (const doc of store.list(id)) listed.push([doc.name, (await doc.blob.text()).length]);
return {listed: listed.sort(), error: store.error};
"""

# The stored sealed copy now, and every sealed copy the page writes from now on.
WATCH_WRITES = """
t.keep('sealed', localStorage.getItem('zorvik.workspace.encrypted.v1'));
const written = t.keep('written', []);
const setItem = Storage.prototype.setItem;
Storage.prototype.setItem = function (key, value) {
  const result = setItem.call(this, key, value);
  if (key === 'zorvik.workspace.encrypted.v1') written.push(value);
  return result;
};
return true;
"""

DOCUMENT_FAILED = "L’enregistrement chiffré des documents ne peut pas être confirmé."
FAILURE = ("L’accès au stockage a échoué. L’enregistrement et l’effacement sont bloqués. Vos modifications restent"
           " dans cette fenêtre : exportez-les avant de fermer. La copie précédente reste à vérifier.")


def desktop(shell, count=200):
    shell.page_started()
    try:
        shell.wait_for("return document.querySelectorAll('.sidebar__dossier').length === %d"
                       " && !!document.querySelector('.zv-item');" % count, timeout=60)
    except ShellError as error:
        # Say what the window showed instead (a protection message, another screen).
        shown = shell.eval("return (document.getElementById('root') || document.body).textContent.slice(0, 600);")
        raise ShellError(f"{error}\n--- the window showed: {shown!r}") from None


def type_into_notes(shell, text):
    for character in text:
        shell.call("key", key="space" if character == " " else character)
    shell.wait_for("return document.querySelector('.zv-notes').value.endsWith(%r);" % text)


def screen(shell):
    outcome = shell.run(SCREEN)
    if not outcome.get("ok"):
        raise ShellError(f"the screen cannot be read: {outcome}")
    return outcome["value"]


def seed(checks, home, count, repeat, part=""):
    """A run of the program that stores `count` sealed dossiers and ends."""
    seeded, status = seed_dossiers(home, count, repeat=repeat, end=" ", timeout=60)
    checks.equal(seeded.get("value"), SEALED, f"{part}{count} dossiers kept sealed ({dump(seeded)})")
    checks.equal(status, 0, f"{part}the seeding run ends normally")


def workspace_write(checks, home):
    data = SmallDisk(os.path.join(home, "data", "zorvik"), 32)
    big = "Procès-verbal de l’assemblée générale. " * 30000
    try:
        seed(checks, home, 200, repeat=250)

        shell = TestShell(home=home)
        desktop(shell)
        first = shell.run(ADD_DOCUMENT, timeout=60, filename="statuts.txt", text="Statuts de la société.").get("value")
        checks.equal(first, {"added": "statuts.txt"}, "a document added before the disk is full")
        note = shell.run(OPEN_NOTES).get("value")
        checks.equal(data.fill(), 0, "the data disk is full")

        full = shell.run(ADD_DOCUMENT, timeout=60, filename="proces-verbal.txt", text=big).get("value")
        checks.equal(full, {"failed": DOCUMENT_FAILED}, "a document added to a full disk fails with its message")

        # One key typed: the page's room check after its write fails at once; the web view, which
        # took the write, fails to put it on disk and goes back to the stored copy.
        shell.run(WATCH_WRITES)
        type_into_notes(shell, "d")
        shell.wait_for("return window.__ZORVIK_TEST__.run(async (m, t) => t.get('written').length === 1"
                       " && localStorage.getItem('zorvik.workspace.encrypted.v1') === t.get('sealed'))"
                       ".then((o) => o.ok && o.value);", timeout=30)
        type_into_notes(shell, "isque plein ")
        shell.wait_for("return window.__ZORVIK_TEST__.run(async (m) => Object.values(m.protection.PROTECTION_MESSAGES)"
                       ".some((message) => document.getElementById('root').textContent.includes(message)))"
                       ".then((o) => o.ok && o.value);", timeout=30)
        checks.equal(screen(shell)["warnings"], [FAILURE], "a note typed on a full disk: the storage failure's message")
        checks.equal(shell.quit(), 0, "the run on a full disk ends normally")

        # Restarted on the still-full disk: the earlier copies open, whole.
        shell = TestShell(home=home)
        desktop(shell)
        checks.equal(screen(shell)["warnings"], [], "still full, after a restart: no protection message")
        checks.equal(shell.run(OPEN_NOTES).get("value"), note, "still full, after a restart: the earlier note is read back")
        checks.equal(shell.run(DOCUMENTS, timeout=60).get("value"), {"listed": [["statuts.txt", 22]], "error": ""},
                     "still full, after a restart: the earlier document is read back, the failed one is absent")

        # Room made: the next writes succeed, without a restart in between.
        data.make_room()
        type_into_notes(shell, "place faite ")
        again = shell.run(ADD_DOCUMENT, timeout=60, filename="proces-verbal.txt", text=big).get("value")
        checks.equal(again, {"added": "proces-verbal.txt"}, "room made: the document is added")
        checks.equal(shell.quit(), 0, "the run after room was made ends normally")

        shell = TestShell(home=home)
        desktop(shell)
        checks.equal(screen(shell)["warnings"], [], "after a restart: no protection message")
        checks.equal(shell.run(OPEN_NOTES).get("value"), note + "place faite ", "after a restart: the note written once room was made")
        checks.equal(shell.run(DOCUMENTS, timeout=60).get("value"),
                     {"listed": [["proces-verbal.txt", len(big)], ["statuts.txt", 22]], "error": ""},
                     "after a restart: both documents")
        checks.equal(shell.quit(), 0, "the last run ends normally")
    finally:
        data.unmount()


# When the last sealed copy the page wrote holds a first note ending with TEXT: that copy's last
# characters, which find it in the stored files.
LAST_WRITTEN = """
const written = t.get('written');
if (written.length === 0) return null;
const last = written[written.length - 1];
const note = JSON.parse(await m.protection.openText(m.protection.protectedKey(), last)).dossiers[0].notes;
return note.endsWith(v.text) && last.slice(-60);
"""


# The first dossier's note in the first sealed copy the page wrote since WATCH_WRITES.
FIRST_WRITTEN = """
return JSON.parse(await m.protection.openText(m.protection.protectedKey(), t.get('written')[0])).dossiers[0].notes;
"""


def written_to_disk(shell, folder, text):
    """Waits until the page has written its note ending with TEXT and the web view has put that
    write into the stored files under FOLDER."""
    tail = wait_until(lambda: shell.run(LAST_WRITTEN, text=text).get("value"), f"the page's write of {text!r}")
    return wait_until(lambda: files_holding(folder, [tail]), f"the write of {text!r} in the stored files")


def small_workspace(checks, home):
    """A small workspace on the full disk: the web view keeps the note's write in memory and its
    own later write to disk fails, unseen by the page; the page's room check after the write
    fails at once and the storage failure's message shows, and the page writes no more. After a
    restart the note is the earlier one or the failed write's, never a mix; once room is made the
    next writes are stored and a restart finds them."""
    data = SmallDisk(os.path.join(home, "data", "zorvik"), 32)
    try:
        seed(checks, home, 20, repeat=1, part="small: ")

        shell = TestShell(home=home)
        desktop(shell, 20)
        note = shell.run(OPEN_NOTES).get("value")
        checks.equal(data.fill(), 0, "small: the data disk is full")
        shell.run(WATCH_WRITES)
        type_into_notes(shell, "disque plein ")
        shell.wait_for("return window.__ZORVIK_TEST__.run(async (m) => Object.values(m.protection.PROTECTION_MESSAGES)"
                       ".some((message) => document.getElementById('root').textContent.includes(message)))"
                       ".then((o) => o.ok && o.value);", timeout=30)
        checks.equal(screen(shell)["warnings"], [FAILURE], "small: a note typed on a full disk: the storage failure's message")
        checks.equal(shell.run("return t.get('written').length;").get("value"), 1,
                     "small: nothing is written after the failed write")
        failed = shell.run(FIRST_WRITTEN).get("value")
        checks.equal(shell.quit(), 0, "small: the run on a full disk ends normally")

        # The check tells that the folder took no write then, not the fate of the web view's own
        # write to disk a moment later, which often goes through once the failed check has let its
        # database go (its files give back a little room): either note, never another.
        shell = TestShell(home=home)
        desktop(shell, 20)
        checks.equal(screen(shell)["warnings"], [], "small, still full, after a restart: no protection message")
        kept = shell.run(OPEN_NOTES).get("value")
        checks.check(kept in (note, failed), f"small, still full, after a restart: the earlier note or the failed write's ({kept!r})")
        print(f"small: after the failed write the stored note is {'the failed write' if kept == failed else 'the earlier one'}")

        data.make_room()
        shell.run(WATCH_WRITES)
        type_into_notes(shell, "place faite ")
        checks.check(written_to_disk(shell, data.folder, "place faite "), "small, room made: the next write is stored")
        checks.equal(screen(shell)["warnings"], [], "small, room made: no protection message")
        checks.equal(shell.quit(), 0, "small: the run after room was made ends normally")

        shell = TestShell(home=home)
        desktop(shell, 20)
        checks.equal(screen(shell)["warnings"], [], "small, after a restart: no protection message")
        checks.equal(shell.run(OPEN_NOTES).get("value"), kept + "place faite ",
                     "small, after a restart: the note written once room was made")
        checks.equal(shell.quit(), 0, "small: the last run ends normally")
    finally:
        data.unmount()


def main():
    private_mounts()
    checks = Checks("drill_disk_full")
    home = TestShell.new_home()
    start_keyring(home)
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        shell.wait_test_entry()
        text_export(checks, shell)
    finally:
        shell.quit()
    workspace_write(checks, home)
    small_workspace(checks, home)
    checks.finish()


main()
