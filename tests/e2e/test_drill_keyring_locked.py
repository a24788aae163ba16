"""Fault drill: the keyring locked while the program runs, after a sign-in
kept in it, against the stand-in (tools/with-stand-in.sh) and gnome-keyring
on the run's own bus. The page's application, composed over the shell's
commands as the page composes it, signs in and keeps its session in the
keyring; then the keyring is locked, as the desktop does when the screen
locks, and the session's renewal comes due (its timer is fired by the drill,
not waited for). The renewal must fail with its message before anything
reaches the service (no refresh token is spent), nothing of the session may
be written anywhere in clear, and once the keyring is unlocked the session
comes back from it without a new sign-in, and the service answers it."""

import tempfile

from drills import dump, files_holding
from harness import Checks, TestShell, control, lock_keyring, start_keyring

SESSION_GONE = "Cette session de connexion n’est plus disponible."

# The page's macOS composition over the shell's commands and a vault port, with a clock
# whose long timers (the session's renewal) wait for the drill instead of the hour.
APPLICATION = """
const invoke = window.__ZORVIK__.invoke;
const timers = t.keep('timers', []);
const clock = {wallNow: () => Date.now(), monotonicNow: () => performance.now(),
  schedule(delay, callback) {
    if (delay < 600000) { const id = setTimeout(callback, delay); return () => clearTimeout(id); }
    const timer = {delay, callback, live: true};
    timers.push(timer);
    return () => { timer.live = false; };
  }};
const registration = {clientId: m.app.clientId, redirectUri: m.app.appEndpointProfile.callbacks.macos,
                      scopes: [...m.app.SLOT_SCOPES.files]};
const ports = {http: m.native.createMacNativeHttpBridge(invoke), authorization: m.signin.createMacSignInPort(invoke),
               citations: null, save: null, files: null};
const application = t.keep('application', m.owner.composeMacApplication({registration, ports,
  vault: m.session.createMacVaultPort(invoke), clock}));
await application.controller.login('vault');
"""

SNAPSHOT = """
const s = t.get('application').controller.getSnapshot();
return {phase: s.phase, error: s.error, vault: s.vault, message: s.error === null ? null : v.messages[s.error] || s.error,
        persistence: s.session && s.session.persistence, sessionId: s.session && s.session.sessionId};
"""

# Fires the session's renewal timer and waits until the controller has settled.
RENEW = """
// The live long timers are the session's end, the runtime's end and, first of them, the renewal.
const due = t.get('timers').filter((timer) => timer.live).sort((a, b) => a.delay - b.delay);
if (due.length === 0 || (due.length > 1 && due[0].delay === due[1].delay)) throw new Error('no renewal timer');
due[0].live = false;
const controller = t.get('application').controller;
due[0].callback();
while (['discovering', 'signing-in'].includes(controller.getSnapshot().phase)) await new Promise((r) => setTimeout(r, 20));
return true;
"""



def snapshot(shell):
    messages = {"session_unavailable": SESSION_GONE, "session_expired": "La session a expiré. Relancez la connexion."}
    outcome = shell.run(SNAPSHOT, messages=messages)
    return outcome.get("value") or {"failed": outcome}


def bearers():
    """The access tokens the service has seen, oldest first."""
    seen = []
    for request in control("GET", "/log")["requests"]:
        for name, value in request["headers"]:
            if name.lower() == "authorization" and value.startswith("Bearer ") and value[7:] not in seen:
                seen.append(value[7:])
    return seen


def token_paths():
    return [r["path"] for r in control("GET", "/log")["requests"] if "/oauth/" in r["path"]]


def main():
    checks = Checks("drill_keyring_locked")
    home = tempfile.mkdtemp(prefix="zorvik-drill-keyring-")
    start_keyring(home)
    control("POST", "/reset")
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        shell.page_started()
        signed = shell.run(APPLICATION, timeout=90)
        checks.check(signed.get("ok"), f"signed in ({dump(signed)})")
        first = snapshot(shell)
        checks.equal({k: first.get(k) for k in ("phase", "vault", "persistence")},
                     {"phase": "connected", "vault": "stored", "persistence": "stored"}, f"the session is kept in the keyring ({dump(first)})")
        refresh_tokens = control("GET", "/service/oauth")["liveRefreshTokens"]
        before = token_paths()

        lock_keyring()
        renewed = shell.run(RENEW, timeout=90)
        checks.check(renewed.get("ok"), f"the renewal ran ({dump(renewed)})")
        locked = snapshot(shell)
        checks.equal({k: locked.get(k) for k in ("phase", "message", "sessionId")},
                     {"phase": "anonymous", "message": SESSION_GONE, "sessionId": None},
                     f"renewal while locked: the session ends with its message ({dump(locked)})")
        checks.equal(token_paths(), before, "renewal while locked: nothing was sent to the service, no refresh token spent")
        checks.equal(control("GET", "/service/oauth")["liveRefreshTokens"], refresh_tokens,
                     "renewal while locked: the kept refresh token is still valid")

        # Nothing of the session anywhere on disk in clear: neither token, nor the record's fields.
        tokens = bearers() + refresh_tokens
        checks.check(len(tokens) >= 2, f"the session's tokens are known ({len(tokens)})")
        checks.equal(files_holding(home, tokens + ["refreshToken"]), [], "nothing of the session is written in clear")

        # Unlocked: the session comes back from the keyring, without a sign-in window.
        start_keyring(home, replace=True)
        asked = len(control("GET", "/log")["requests"])
        restored = shell.run("return t.get('application').controller.restore();", timeout=90)
        checks.equal(restored, {"ok": True, "value": True}, f"unlocked: the session is restored from the keyring ({dump(restored)})")
        again = snapshot(shell)
        checks.equal({k: again.get(k) for k in ("phase", "vault", "persistence")},
                     {"phase": "connected", "vault": "stored", "persistence": "stored"}, f"unlocked: connected again ({dump(again)})")
        checks.check(again.get("sessionId") not in (None, first.get("sessionId")), "unlocked: a session of its own")
        checks.equal([p for p in token_paths() if p.endswith("/authorize")], [p for p in before if p.endswith("/authorize")],
                     "unlocked: no new sign-in")
        checks.check(shell.call("sign_in") is None, "unlocked: no sign-in window")
        later = [(r["method"], r["path"]) for r in control("GET", "/log")["requests"][asked:]]
        checks.equal(later, [("GET", "/v1/app/capabilities"), ("GET", "/v1/app/me")],
                     "unlocked: the service answers the kept session's discovery, no token request")
        checks.equal(len(bearers()), 1, "unlocked: with the access token kept in the keyring")
    finally:
        shell.quit()
    checks.finish()


main()
