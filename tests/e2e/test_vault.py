"""The keychain vault end to end, against gnome-keyring on the run's own bus.
Usage: test_vault.py SCENARIO
  records: the session record and the local data key, kept across a restart
           of the program and across a lock of the keyring;
  locked:  a keyring locked before the first call: every command fails and
           nothing is created."""

import sys
import tempfile

from harness import Checks, TestShell, lock_keyring, start_keyring

UNAVAILABLE = {"ok": False, "error": "LOCAL_STORAGE_KEY_UNAVAILABLE"}
NULL = {"ok": True, "value": None}


def read(shell):
    return shell.invoke("zorvik_session_read")


def write(shell, value):
    return shell.invoke("zorvik_session_write", {"value": value})


def key(shell, create):
    return shell.invoke("zorvik_local_data_key", {"create": create})


def every_command_fails(checks, shell, when):
    for command, args in [("zorvik_session_read", {}), ("zorvik_session_write", {"value": "{}"}),
                          ("zorvik_session_clear", {}), ("zorvik_local_data_key", {"create": False}),
                          ("zorvik_local_data_key", {"create": True})]:
        checks.equal(shell.invoke(command, args), UNAVAILABLE, f"{command} {args} {when}")


def records(checks):
    home = tempfile.mkdtemp(prefix="zorvik-e2e-")
    start_keyring(home)
    # The page asks for the local data key as it starts, and makes one when
    # none exists: with the keyring locked its start fails and makes none, so
    # the commands below meet an empty vault.
    lock_keyring()
    first = TestShell(home=home)
    try:
        first.wait_loaded()
        checks.equal(first.page_started()["protectedStorage"], False, "the page's protected start failed while locked")
        start_keyring(home, replace=True)
        checks.equal(read(first), NULL, "no record at first")
        record = '{"version":2,"clientId":"zvk_client_é"}'
        checks.equal(write(first, record), NULL, "write")
        checks.equal(read(first), {"ok": True, "value": record}, "read back")
        largest = "é" * 8192  # 16384 bytes of UTF-8
        checks.equal(write(first, largest), NULL, "a record of 16384 bytes")
        checks.equal(write(first, largest + "a"), UNAVAILABLE, "a record of 16385 bytes")
        checks.equal(read(first), {"ok": True, "value": largest}, "the longest record kept")
        checks.equal(write(first, ""), NULL, "an empty record")
        checks.equal(read(first), {"ok": True, "value": ""}, "an empty record reads as text")
        checks.equal(first.invoke("zorvik_session_clear"), NULL, "clear")
        checks.equal(read(first), NULL, "no record after a clear")
        checks.equal(first.invoke("zorvik_session_clear"), NULL, "clear with no record")

        checks.equal(key(first, False), NULL, "no key, not asked to create")
        created = key(first, True)
        value = created.get("value")
        checks.check(created["ok"] and isinstance(value, list) and len(value) == 32
                     and all(isinstance(b, int) and 0 <= b <= 255 for b in value), f"a key of 32 bytes: {created}")
        for create in (False, True):
            checks.equal(key(first, create), created, f"the same key (create {create})")
        checks.equal(write(first, "kept"), NULL, "a record to keep")
    finally:
        checks.equal(first.quit(), 0, "first run ends normally")

    second = TestShell(home=home)
    try:
        second.wait_loaded()
        checks.equal(key(second, False), created, "the same key after a restart")
        checks.equal(read(second), {"ok": True, "value": "kept"}, "the record after a restart")
        lock_keyring()
        every_command_fails(checks, second, "while the keyring is locked")
        start_keyring(home, replace=True)
        checks.equal(key(second, True), created, "the same key once unlocked")
        checks.equal(read(second), {"ok": True, "value": "kept"}, "the record once unlocked")
    finally:
        checks.equal(second.quit(), 0, "second run ends normally")


def locked(checks):
    home = tempfile.mkdtemp(prefix="zorvik-e2e-")
    start_keyring(home)
    lock_keyring()
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        every_command_fails(checks, shell, "with the keyring locked")
        # The page's own start asks for the key too: it must have given up, creating nothing.
        checks.equal(shell.page_started()["protectedStorage"], False, "the page's protected start failed")
        start_keyring(home, replace=True)
        checks.equal(key(shell, False), NULL, "no key was created while locked")
        checks.equal(read(shell), NULL, "no record was written while locked")
    finally:
        checks.equal(shell.quit(), 0, "ends normally")


scenario = sys.argv[1]
checks = Checks(f"vault {scenario}")
{"records": records, "locked": locked}[scenario](checks)
checks.finish()
