"""The local workspace in the real program: the page obtains its local data
key from the vault (Secret Service, a keyring unlocked in this run's session
bus), stores a workspace sealed in the web view's local storage, and reads it
back after a restart. Neither the stored value nor any file the web view keeps
on disk holds the workspace as readable text."""

import tempfile

from drills import files_holding
from harness import Checks, TestShell, start_keyring

QUESTION = "MarqueurQuestion7f3a : puis-je résilier mon bail ?"
TITLE = "MarqueurDossier91c2 Lefèvre"

# The page's start in the shell: the protected storage, then the store over it.
OPEN_STORE = """
const opened = await m.protection.openProtectedStorage();
const store = new m.workspace.LocalWorkspaceStore(
  m.protection.workspaceStorage(m.workspace.pageLocalStorage()),
  m.workspace.workspaceLock(m.workspace.pageLocks()));
"""


checks = Checks("workspace_store")
start_keyring(tempfile.mkdtemp(prefix="zorvik-e2e-keyring-"))

first = TestShell()
try:
    first.wait_loaded()
    first.wait_test_entry()
    written = first.run(OPEN_STORE + """
const record = {...m.workspace.defaultWorkspace(), version: 2,
  draft: {question: v.question, facts: '', goal: '', documents: ''},
  dossiers: [m.workspace.newDossier(v.title, null)]};
const written = await store.write(record);
const sealed = localStorage.getItem('zorvik.workspace.encrypted.v1') ?? '';
return {opened, written, protection: store.protection,
  keys: Object.keys(localStorage).sort(), sealedKeys: Object.keys(JSON.parse(sealed || '{}')),
  readable: sealed.includes('Marqueur') || sealed.includes('draft')};
""", question=QUESTION, title=TITLE)
    checks.equal(written.get("ok"), True, f"first run answers ({written})")
    value = written.get("value") or {}
    checks.equal(value.get("opened"), True, "the protected start succeeds with the vault's key")
    checks.equal(value.get("written"), True, "the workspace is written")
    checks.equal(value.get("protection"), None, "no protection state")
    checks.equal(value.get("keys"), ["zorvik.workspace.encrypted.v1"], "only the sealed key is stored")
    checks.equal(value.get("sealedKeys"), ["version", "iv", "ciphertext"], "the stored value is a sealed text")
    checks.equal(value.get("readable"), False, "the stored value does not hold the workspace")
    # A plain value beside it shows that the file search below finds stored text.
    first.eval("localStorage.setItem('zorvik.e2e.control', 'MarqueurTemoin5d1e'); return true")
finally:
    checks.equal(first.quit(), 0, "first run ends normally")

second = TestShell(home=first.home)
try:
    second.wait_loaded()
    second.wait_test_entry()
    read = second.run(OPEN_STORE + """
return {opened, protection: store.protection, persisted: store.initiallyPersisted,
  question: store.workspace.draft.question, titles: store.workspace.dossiers.map((d) => d.title)};
""")
    value = read.get("value") or {}
    checks.equal(read.get("ok"), True, f"second run answers ({read})")
    checks.equal(value.get("opened"), True, "the protected start succeeds after the restart")
    checks.equal(value.get("protection"), None, "the stored copy opens")
    checks.equal(value.get("persisted"), True, "the stored copy counts as kept on the device")
    checks.equal(value.get("question"), QUESTION, "the draft question is read back")
    checks.equal(value.get("titles"), [TITLE], "the dossier is read back")
finally:
    checks.equal(second.quit(), 0, "second run ends normally")

checks.check(files_holding(first.home, ["MarqueurTemoin5d1e"]) != [], "the plain control value is found on disk")
leaks = files_holding(first.home, ["MarqueurQuestion7f3a", "MarqueurDossier91c2"])
checks.equal(leaks, [], "no file of the web view holds the workspace as text")
checks.finish()
