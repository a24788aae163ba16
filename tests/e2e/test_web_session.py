"""The signed-in session end to end: the application controller signs in
through the real sign-in window over the stand-in's authorize page
(tools/with-stand-in.sh), exchanges the code against its challenge, discovers
the service, keeps the session in the keyring, restores it silently after a
restart, and logs out with revocation.
Usage: test_web_session.py SCENARIO
  memory:  a controller made from the page's modules (through the test shell's
           test-only entry) signs in for this opening only, then logs out and
           revokes the session;
  restart: the page's own application owner signs in and keeps the session in
           the keyring; after a restart the page's silent restore brings it
           back without a sign-in window; a logout revokes it and clears the
           vault, and the next start finds nothing to restore."""

import os
import sys
import tempfile

from harness import Checks, TestShell, control, start_keyring

CONTROL = os.environ["ZORVIK_STAND_IN_CONTROL"]



def service_paths(since=0):
    """The requests the service received, from the `since`-th on."""
    return [(r["method"], r["path"]) for r in control("GET", "/log")["requests"][since:]]


# A controller over the page's HTTP client, the sign-in port and the vault
# port, with the built-in registration of the files slot, kept as 'app'.
OWN_CONTROLLER = """
const invoke = window.__ZORVIK__.invoke;
const http = m.native.createMacNativeHttpClient(m.native.createMacNativeHttpBridge(invoke));
const port = m.signin.createMacSignInPort(invoke);
const registration = {clientId: m.app.clientId, redirectUri: m.app.appEndpointProfile.callbacks.macos,
                      scopes: m.signin.KNOWN_SCOPES};
t.keep('app', m.application.createApplicationController({
  session: {registration, fetch: http.tokenFetch, browser: port.browser, callbacks: port.callbacks,
            vault: m.session.createMacVaultPort(invoke)},
  appFetch: http.appFetch}));
return true;
"""

# The page's own owner's controller, kept as 'app' once the owner has one.
OWNER_CONTROLLER = """
const owner = m.page.startedPage().owner;
const controller = owner.getSnapshot().controller;
if (controller === null) throw new Error('the owner holds no controller: ' + owner.getSnapshot().phase);
t.keep('app', controller);
return owner.getSnapshot().phase;
"""

# What the harness reads of the kept controller's snapshot.
SNAPSHOT = """
const s = t.get('app').getSnapshot();
return {phase: s.phase, error: s.error, vault: s.vault, persistence: s.session && s.session.persistence,
        sessionId: s.session && s.session.sessionId, runtimeSession: s.runtime && s.runtime.sessionId,
        dialogue: !!(s.runtime && s.runtime.services.available)};
"""


def snapshot(shell):
    result = shell.run(SNAPSHOT)
    return result["value"] if result["ok"] else {"failed": result}


def started(checks, home=None):
    """A new run of the program whose page has finished its own start and silent restore."""
    shell = TestShell(home=home)
    shell.wait_loaded()
    state = shell.page_started()
    checks.equal(state["platform"], "macos", "the page runs inside the shell")
    return shell, state


def check_signed_in(checks, shell, what, since):
    state = snapshot(shell)
    checks.equal((state.get("phase"), state.get("error"), state.get("dialogue")), ("connected", None, True),
                 f"{what}: discovery connected")
    checks.equal(state.get("runtimeSession"), state.get("sessionId"), f"{what}: the runtime is the session's")
    checks.equal(service_paths(since), [("GET", "/v1/app/oauth/authorize"), ("POST", "/v1/app/oauth/token"),
                                        ("GET", "/v1/app/capabilities"), ("GET", "/v1/app/me")],
                 f"{what}: authorize page, code exchange, then discovery")
    oauth = control("GET", "/service/oauth")
    checks.equal((oauth["exchanges"], oauth["codesPending"], len(oauth["liveRefreshTokens"])), (1, 0, 1),
                 f"{what}: the code was exchanged once, against its challenge")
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
    shell, _ = started(checks)
    try:
        control("POST", "/reset")
        checks.equal(shell.run(OWN_CONTROLLER), {"ok": True, "value": True}, "the controller is made")
        login = shell.run("await t.get('app').login('memory'); return true;", timeout=90)
        checks.check(login["ok"], f"login: {login}")
        state = check_signed_in(checks, shell, "memory", 0)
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
    control("POST", "/reset")

    first, state = started(checks, home)
    try:
        checks.equal(state["owner"], "available", "first start: nothing to restore")
        seen = len(service_paths())
        connect = first.run("await m.page.startedPage().owner.connect('files'); return true;", timeout=90)
        checks.check(connect["ok"], f"first start: the owner signs in ({connect})")
        checks.equal(first.run(OWNER_CONTROLLER), {"ok": True, "value": "ready"}, "first start: the owner is ready")
        signed_in = check_signed_in(checks, first, "first start", seen)
        checks.equal((signed_in.get("persistence"), signed_in.get("vault")), ("stored", "stored"),
                     "first start: the session is kept in the keyring")
    finally:
        first.quit()

    second, state = started(checks, home)
    try:
        checks.equal(state["owner"], "ready", "restart: the silent restore kept the application")
        checks.equal(second.run(OWNER_CONTROLLER), {"ok": True, "value": "ready"}, "restart: the owner's controller")
        restored = snapshot(second)
        checks.equal((restored.get("phase"), restored.get("error"), restored.get("persistence")),
                     ("connected", None, "stored"), "restart: connected with the stored session")
        checks.check(restored.get("sessionId") not in (None, signed_in.get("sessionId")),
                     "restart: a new session identifier")
        checks.equal(service_paths(seen + 4), [("GET", "/v1/app/capabilities"), ("GET", "/v1/app/me")],
                     "restart: silent, no sign-in window and no token request")
        checks.check(second.call("sign_in") is None, "restart: no sign-in window")
        checks.equal(log_out(checks, second, "restart"), {"local": "cleared", "vault": "cleared", "remote": "confirmed"},
                     "restart: the logout's outcome")
        checks.equal(second.invoke("zorvik_session_read"), {"ok": True, "value": None}, "restart: the vault is empty")
    finally:
        second.quit()

    third, state = started(checks, home)
    try:
        checks.equal(state["owner"], "available", "after the logout the silent restore finds nothing")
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
