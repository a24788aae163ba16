"""The page-context guard in the real program. Each scenario runs in its own
process, since a teardown is final for the life of the process.
Usage: test_page_context.py SCENARIO"""

import sys
import time

from harness import Checks, REQUEST_ID, TestShell

# What the page does, and the address it should show afterwards: refused
# navigations (fragment jumps included) leave it where it was; a history entry
# pushed by script reaches no navigation decision, so it shows, and is still
# taken as a navigation.
SCENARIOS = {
    "reload": ("location.reload()", "zorvk://localhost/"),
    "api-reload": (None, "zorvk://localhost/"),
    "hash": ("location.hash = 'x'", "zorvk://localhost/"),
    "query": ("location.href = 'zorvk://localhost/?'", "zorvk://localhost/"),
    "fragment": ("location.href = 'zorvk://localhost/#'", "zorvk://localhost/"),
    "index": ("location.href = 'zorvk://localhost/index.html'", "zorvk://localhost/"),
    "push-state": ("history.pushState(null, '', '/elsewhere')", "zorvk://localhost/elsewhere"),
}

# One call per command of the native features, with well-formed arguments,
# and the one error text each must answer once the bridges are closed.
GATED = [
    ("cancel_zorvik_http", {"requestId": REQUEST_ID}, "NATIVE_HTTP_UNAVAILABLE"),
    ("request_zorvik_app", {"input": {"requestId": REQUEST_ID, "path": "/v1/app/me", "method": "GET",
                                      "timeoutMs": 1000, "expiresAt": 1}}, "NATIVE_HTTP_UNAVAILABLE"),
    ("exchange_zorvik_token", {"input": {"requestId": REQUEST_ID, "path": "/v1/app/oauth/token", "method": "POST",
                                         "timeoutMs": 1000, "expiresAt": 1}}, "NATIVE_HTTP_UNAVAILABLE"),
    ("start_zorvik_authorization", {"input": {"requestId": REQUEST_ID, "url": "x", "expiresAt": 1}},
     "MAC_AUTHORIZATION_UNAVAILABLE"),
    ("wait_zorvik_authorization", {"requestId": REQUEST_ID}, "MAC_AUTHORIZATION_UNAVAILABLE"),
    ("cancel_zorvik_authorization", {"requestId": REQUEST_ID}, "MAC_AUTHORIZATION_UNAVAILABLE"),
    ("zorvik_session_read", {}, "LOCAL_STORAGE_KEY_UNAVAILABLE"),
    ("zorvik_session_write", {"value": "{}"}, "LOCAL_STORAGE_KEY_UNAVAILABLE"),
    ("zorvik_session_clear", {}, "LOCAL_STORAGE_KEY_UNAVAILABLE"),
    ("zorvik_local_data_key", {"create": False}, "LOCAL_STORAGE_KEY_UNAVAILABLE"),
    ("request_zorvik_files", {"operation": "list", "input": {}}, "DOSSIER_FILES_UNCONFIRMED"),
    ("cancel_zorvik_files", {"requestId": REQUEST_ID}, "DOSSIER_FILES_UNCONFIRMED"),
    ("close_zorvik_files_session", {"sessionId": REQUEST_ID}, "DOSSIER_FILES_UNCONFIRMED"),
    ("save_zorvik_text", {"input": {"requestId": REQUEST_ID, "filename": f"zorvik-reponse-{REQUEST_ID}.txt",
                                    "mimeType": "text/plain;charset=utf-8", "encoding": "utf-8", "text": "x",
                                    "byteLength": 1, "expiresAt": 1}}, "TEXT_EXPORT_UNCONFIRMED"),
    ("cancel_zorvik_text", {"requestId": REQUEST_ID}, "TEXT_EXPORT_UNCONFIRMED"),
    ("open_zorvik_citation", {"url": "https://legifrance.gouv.fr/", "requestId": REQUEST_ID, "expiresAt": 1},
     "CITATION_UNAVAILABLE"),
    ("cancel_zorvik_citation", {"requestId": REQUEST_ID}, "CITATION_UNAVAILABLE"),
    ("open_zorvik_account_deletion", {}, "ACCOUNT_PAGE_UNAVAILABLE"),
    ("open_tessil_app", {}, "TESSIL_APP_UNAVAILABLE"),
]


def wait_closed(shell, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if shell.state()["http_closed"] == 1:
            return True
        time.sleep(0.05)
    return False


def teardown_scenario(name, checks):
    action, address = SCENARIOS[name]
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.eval("window.__marker = 42; return true")
        checks.equal(shell.invoke("cancel_zorvik_http", {"requestId": REQUEST_ID}), {"ok": True, "value": None},
                     "a gated command passes after the first load")
        if action is None:
            shell.call("reload")
        else:
            shell.eval(action + "; return true")
        checks.check(wait_closed(shell), f"{name}: every bridge closed")
        time.sleep(0.3)  # give a navigation that was not refused the time to show
        checks.equal(shell.eval("return window.__marker"), 42, f"{name}: the page itself stays")
        checks.equal(shell.eval("return location.href"), address, f"{name}: the page's address")
        state = shell.state()
        checks.equal((state["http_active"], state["http_closed"]), (0, 1), f"{name}: registry state")
        for command, args, error in GATED:
            answer = shell.invoke(command, args)
            checks.equal(answer, {"ok": False, "error": error}, f"{name}: {command} after the teardown")
        # The shell's own window drag is not a native feature and keeps working.
        checks.equal(shell.invoke("plugin:window|start_dragging"), {"ok": True, "value": None},
                     f"{name}: the window drag")
    finally:
        checks.equal(shell.quit(), 0, f"{name}: normal end")


def other_windows_scenario(checks):
    shell = TestShell()
    try:
        shell.wait_loaded()
        for label in ("main-2", "Main"):
            shell.call("open_window", label=label, url="zorvk://localhost/")
        time.sleep(0.5)
        state = shell.state()
        others = {w["label"]: w["uri"] for w in state["windows"] if w["label"] != "main"}
        checks.equal(sorted(others), ["Main", "main-2"], "two other windows exist")
        for label, uri in others.items():
            checks.check(uri in (None, "", "about:blank", "zorvk://localhost/"), f"{label} shows {uri}")
        # Whatever their own first navigation did, the main page keeps its bridges.
        checks.equal(state["http_active"], 1, "other windows' navigations tear nothing down")
        opened = shell.eval("return window.open('zorvk://localhost/', '_blank') === null")
        checks.check(opened, "a new-window request from the page is refused")
        time.sleep(0.3)
        checks.equal(len(shell.state()["windows"]), 3, "no window was added by the page")
        for label in ("main-2", "Main"):
            shell.call("destroy_window", label=label)
        time.sleep(0.3)
        state = shell.state()
        checks.equal([w["label"] for w in state["windows"]], ["main"], "other windows destroyed")
        checks.equal(state["http_active"], 1, "destroying Main and main-2 closes nothing")
        checks.equal(shell.invoke("cancel_zorvik_http", {"requestId": REQUEST_ID}), {"ok": True, "value": None},
                     "gated command still works")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def close_main_scenario(checks):
    """Closing the window "main" destroys it, and its destruction closes every
    bridge (another window keeps the process alive to look)."""
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.call("open_window", label="main-2", url="")
        checks.equal(shell.state()["http_active"], 1, "active before the close")
        shell.call("close_window", label="main")
        time.sleep(0.5)
        state = shell.state()
        checks.equal([w["label"] for w in state["windows"]], ["main-2"], "main destroyed by its close request")
        checks.equal(state["http_closed"], 1, "the destruction of main closed the bridges")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def main():
    name = sys.argv[1]
    checks = Checks(f"page-context {name}")
    if name == "other-windows":
        other_windows_scenario(checks)
    elif name == "close-main":
        close_main_scenario(checks)
    else:
        teardown_scenario(name, checks)
    checks.finish()


main()
