"""The page-context guard in the real program. Each scenario runs in its own
process, since a teardown is final for the life of the process; the teardown
scenarios run against the stand-in service (tools/with-stand-in.sh), so that
the service commands succeed before the teardown.
Usage: test_page_context.py SCENARIO"""

import sys
import time

from commands import BUILT, ERRORS, accepted_arguments, call_accepted
from harness import Checks, FakeGio, REQUEST_ID, ShellError, TestShell, start_keyring, wait_until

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

def wait_closed(shell):
    try:
        return wait_until(lambda: shell.state()["http_closed"] == 1, "the native HTTP registry to close")
    except ShellError as error:
        print(error, flush=True)
        return False


def call_every_command(shell, commands):
    """Each command with accepted, fresh arguments; its answer by name."""
    answers = {}
    sign_in_id = None
    for command in commands:
        args = accepted_arguments(command, sign_in_id)
        if command == "start_zorvik_authorization":
            sign_in_id = args["input"]["requestId"]
        answers[command] = shell.invoke(command, args)
    return answers


def teardown_scenario(name, checks):
    action, address = SCENARIOS[name]
    home = TestShell.new_home()
    start_keyring(home)  # the vault's commands answer from an unlocked keyring
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        shell.eval("window.__marker = 42; return true")
        # First, what the built commands answer while the page is served.
        memory = {}
        for command in (c for c in ERRORS if c in BUILT):
            answer = call_accepted(shell, command, memory)
            checks.check(answer.get("ok") is True, f"{name}: {command} accepted before the teardown: {answer}")
        print(f"{name}: not built yet, checked after the teardown only: "
              f"{', '.join(c for c in ERRORS if c not in BUILT)}", flush=True)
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
        # Then the same calls, with fresh identifiers: only the teardown can refuse them.
        for command, answer in call_every_command(shell, list(ERRORS)).items():
            checks.equal(answer, {"ok": False, "error": ERRORS[command]}, f"{name}: {command} after the teardown")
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
        FakeGio()  # outside pages open nowhere
        teardown_scenario(name, checks)
    checks.finish()


main()
