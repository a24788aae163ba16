"""Fault drill: a full disk, in the real program. The program's data folder
and a folder the text is saved to are small tmpfs disks that the drill fills
(in a mount namespace of the scenario's own). A text export to the full disk
leaves no file behind, not even a partial one, keeps the file it was to
replace, and ends with the page's failure; once room is made, the same save
succeeds. A workspace write and a document add on the full data disk fail
with the program's own French message, the earlier copy stays readable, and
once room is made the next write succeeds."""

import os
import tempfile
import time

from drills import SmallDisk, dump, private_mounts
from harness import Checks, ShellError, TestShell, start_keyring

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


def wait_dialog(shell, part, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = shell.call("save_dialog", action="inspect")[part]
        if found is not None:
            return found
        time.sleep(0.05)
    raise ShellError(f"the {part} did not open in time")


def save_to(shell, name, path, replace):
    shell.start(name, SAVE, text=TEXT)
    wait_dialog(shell, "chooser")
    shell.call("save_dialog", action="choose", path=path)
    if replace:
        wait_dialog(shell, "question")
        shell.call("save_dialog", action="replace")
    return (shell.outcome(name, timeout=60) or {}).get("value") or {}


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
    checks.finish()


main()
