"""The signed-in session end to end: the page's application controller
(built through the test shell's test-only entry from the page's own modules)
signs in through the real sign-in window over the stand-in's authorize page
(tools/with-stand-in.sh), exchanges the code, discovers the service, keeps
the session in the keyring, restores it silently after a restart, and logs
out with revocation.
Usage: test_web_session.py SCENARIO
  memory:  a sign-in for this opening only, then a logout that revokes it;
  restart: a sign-in kept in the keyring, restored after a restart without a
           sign-in window, then a logout that revokes it and clears the vault."""

import json
import os
import sys
import tempfile
import urllib.request

from harness import Checks, TestShell, start_keyring

CONTROL = os.environ["ZORVIK_STAND_IN_CONTROL"]


def control(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(CONTROL + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def service_paths(since=0):
    """The requests the service received, from the `since`-th on."""
    return [(r["method"], r["path"]) for r in control("GET", "/log")["requests"][since:]]


# The application controller as the native application owner composes it:
# the page's HTTP client, the sign-in port and the vault port over the shell's
# commands, and the built-in registration of the files slot.
APPLICATION = """
const invoke = window.__ZORVIK__.invoke;
const http = m.native.createMacNativeHttpClient(m.native.createMacNativeHttpBridge(invoke));
const port = m.signin.createMacSignInPort(invoke);
const registration = {clientId: m.app.clientId, redirectUri: m.app.appEndpointProfile.callbacks.macos,
                      scopes: m.signin.KNOWN_SCOPES};
const app = t.keep('app', m.application.createApplicationController({
  session: {registration, fetch: http.tokenFetch, browser: port.browser, callbacks: port.callbacks,
            vault: m.session.createMacVaultPort(invoke)},
  appFetch: http.appFetch}));
"""

# What the harness reads of the controller's snapshot.
SNAPSHOT = """
const s = t.get('app').getSnapshot();
return {phase: s.phase, error: s.error, vault: s.vault, persistence: s.session && s.session.persistence,
        sessionId: s.session && s.session.sessionId, runtimeSession: s.runtime && s.runtime.sessionId,
        services: s.runtime && s.runtime.services};
"""


def snapshot(shell):
    result = shell.run(SNAPSHOT)
    return result["value"] if result["ok"] else {"failed": result}


def start(checks, home=None):
    shell = TestShell(home=home)
    shell.wait_loaded()
    shell.wait_test_entry()
    made = shell.run(APPLICATION + "return true;")
    checks.check(made["ok"], f"the application controller is made: {made}")
    return shell


def sign_in(checks, shell, persistence):
    control("POST", "/reset")
    login = shell.run("await t.get('app').login(v.persistence); return true;", timeout=90, persistence=persistence)
    checks.check(login["ok"], f"login ({persistence}): {login}")
    state = snapshot(shell)
    checks.equal((state.get("phase"), state.get("error")), ("connected", None), f"{persistence}: discovery connected")
    checks.equal(state.get("runtimeSession"), state.get("sessionId"), f"{persistence}: the runtime is the session's")
    checks.equal((state.get("services") or {}).get("available"), True, f"{persistence}: the dialogue is offered")
    checks.equal(service_paths(), [("GET", "/v1/app/oauth/authorize"), ("POST", "/v1/app/oauth/token"),
                                   ("GET", "/v1/app/capabilities"), ("GET", "/v1/app/me")],
                 f"{persistence}: authorize page, code exchange, then discovery")
    oauth = control("GET", "/service/oauth")
    checks.equal((oauth["exchanges"], oauth["codesPending"], len(oauth["liveRefreshTokens"])), (1, 0, 1),
                 f"{persistence}: the code was exchanged once, against its challenge")
    return state


def log_out(checks, shell, what):
    before = control("GET", "/service/oauth")["liveRefreshTokens"]
    outcome = shell.run("return await t.get('app').logout();", timeout=60)
    checks.check(outcome["ok"], f"{what}: logout answers ({outcome})")
    state = snapshot(shell)
    checks.equal((state.get("phase"), state.get("error"), state.get("sessionId")), ("anonymous", None, None),
                 f"{what}: signed out")
    oauth = control("GET", "/service/oauth")
    checks.equal(oauth["revoked"], before, f"{what}: the refresh token was revoked")
    checks.equal(oauth["liveRefreshTokens"], [], f"{what}: no refresh token left")
    return outcome.get("value")


def memory(checks):
    shell = start(checks)
    try:
        state = sign_in(checks, shell, "memory")
        checks.equal((state.get("persistence"), state.get("vault")), ("memory", "not-selected"),
                     "memory: nothing kept in the vault")
        checks.equal(log_out(checks, shell, "memory"), {"local": "cleared", "vault": "not-selected", "remote": "confirmed"},
                     "memory: the logout's outcome")
        checks.check(shell.call("sign_in") is None, "no sign-in window left open")
    finally:
        shell.quit()


def restart(checks):
    home = tempfile.mkdtemp(prefix="zorvik-e2e-")
    start_keyring(home)
    first = start(checks, home)
    try:
        state = sign_in(checks, first, "vault")
        checks.equal((state.get("persistence"), state.get("vault")), ("stored", "stored"), "vault: the session is kept")
        first_session = state.get("sessionId")
    finally:
        first.quit()

    second = start(checks, home)
    try:
        # The service keeps its tokens across the restart; only what it receives from now on counts.
        seen = len(service_paths())
        restored = second.run("return await t.get('app').restore();", timeout=60)
        checks.equal(restored, {"ok": True, "value": True}, "restart: the stored session is restored")
        state = snapshot(second)
        checks.equal((state.get("phase"), state.get("persistence")), ("connected", "stored"),
                     "restart: connected with the stored session")
        checks.check(state.get("sessionId") not in (None, first_session), "restart: a new session identifier")
        checks.equal(service_paths(seen), [("GET", "/v1/app/capabilities"), ("GET", "/v1/app/me")],
                     "restart: silent, no sign-in window and no token request")
        checks.check(second.call("sign_in") is None, "restart: no sign-in window")
        outcome = log_out(checks, second, "restart")
        checks.equal(outcome, {"local": "cleared", "vault": "cleared", "remote": "confirmed"},
                     "restart: the logout's outcome")
        checks.equal(second.invoke("zorvik_session_read"), {"ok": True, "value": None}, "restart: the vault is empty")
    finally:
        second.quit()

    third = start(checks, home)
    try:
        checks.equal(third.run("return await t.get('app').restore();", timeout=60), {"ok": True, "value": False},
                     "after the logout nothing is restored")
    finally:
        third.quit()


SCENARIOS = {"memory": memory, "restart": restart}

if __name__ == "__main__":
    scenario = sys.argv[1] if len(sys.argv) > 1 else ""
    if scenario not in SCENARIOS:
        sys.exit(__doc__)
    checks = Checks("web_session_" + scenario)
    SCENARIOS[scenario](checks)
    checks.finish()
