"""Browser sign-in end to end: the page calls the sign-in commands, the real
program opens its sign-in window over the authorize page of the stand-in
service (tools/with-stand-in.sh), and the window ends at the callback, which
never reaches the service. Each scenario runs in its own process, since a
page reload closes the sign-in bridge for good.
Usage: test_sign_in.py SCENARIO"""

import json
import secrets
import sys
import time
import urllib.parse
import urllib.request

from harness import WAIT, Checks, ShellError, TestShell, Unmet, control, wait_until

ORIGIN = "https://api.zorvik.example"
CALLBACK = ORIGIN + "/app/oauth/callback"
CLIENT_ID = "zvk_client_UJZDE8GXD6NCF10EPF91D_HOD_ZDOC9IS0J8H_T9LG_"
UNAVAILABLE = {"ok": False, "error": "MAC_AUTHORIZATION_UNAVAILABLE"}



def token43():
    return secrets.token_urlsafe(32)[:43]


def authorize_url(state):
    return ORIGIN + "/v1/app/oauth/authorize?" + urllib.parse.urlencode({
        "response_type": "code", "client_id": CLIENT_ID, "redirect_uri": CALLBACK,
        "resource": ORIGIN + "/v1/app", "scope": "app:account:read app:dossiers:read",
        "state": state, "code_challenge": token43(), "code_challenge_method": "S256"})


class SignIn:
    """One sign-in as the page runs it: start, then a wait kept pending in the page."""

    def __init__(self, shell, expires_in_ms=600000, state=None):
        self.shell = shell
        self.state = state or token43()
        self.request_id = shell.eval("return crypto.randomUUID()")
        self.started = shell.eval("""
            const [requestId, url, expiresIn] = %s;
            return window.__ZORVIK__.invoke('start_zorvik_authorization',
                {input: {requestId, url, expiresAt: Date.now() + expiresIn}})
              .then(value => ({ok: true, value}), error => ({ok: false, error}));"""
                                  % json.dumps([self.request_id, authorize_url(self.state), expires_in_ms]))
        if self.started.get("ok"):
            shell.eval("""
                const requestId = %s;
                window.__waits = window.__waits || {};
                window.__waits[requestId] = window.__ZORVIK__.invoke('wait_zorvik_authorization', {requestId})
                  .then(value => ({ok: true, value}), error => ({ok: false, error}));
                return true;""" % json.dumps(self.request_id))

    def result(self, timeout=30):
        return self.shell.eval("return await window.__waits[%s]" % json.dumps(self.request_id), timeout=timeout)


def sign_in_window(shell):
    """The sign-in window's state once it shows its page's host."""
    def probe():
        state = shell.call("sign_in")
        return state if state and state["host"] else Unmet(f"sign-in window {state}")
    return wait_until(probe, "the sign-in window to show its page's host")


def act_in_page(shell, action, timeout=WAIT):
    """Runs `action` in the sign-in window's page once its "Autoriser" link is
    there. The action navigates, which may end the window before the
    evaluation answers: it runs a moment later, and is sent only once."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            ready = shell.call("sign_in", action="eval", script="return !!document.getElementById('allow')")
        except ShellError:
            ready = False
        if ready:
            try:
                shell.call("sign_in", action="eval", script="setTimeout(() => { %s }, 100); return true" % action)
            except ShellError:
                pass
            return
        time.sleep(0.05)
    raise ShellError("the authorize page did not show")


def window_gone(shell):
    try:
        return wait_until(lambda: shell.call("sign_in") is None, "the sign-in window to close")
    except ShellError as error:
        print(error, flush=True)
        return False


def callback_reached_service():
    return any(r["path"] == "/app/oauth/callback" for r in control("GET", "/log")["requests"])


def check_callback(checks, sign_in, result, what, error=None):
    checks.check(result.get("ok"), f"{what}: the wait answers ({result})")
    if not result.get("ok"):
        return
    value = result["value"]
    checks.equal(sorted(value), ["requestId", "type", "url"], f"{what}: result keys")
    checks.equal((value["requestId"], value["type"]), (sign_in.request_id, "callback"), f"{what}: id and type")
    url = value["url"]
    checks.check(url.startswith(CALLBACK + "?"), f"{what}: the callback's address ({url})")
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))
    checks.equal((query.get("state"), query.get("iss")), (sign_in.state, ORIGIN), f"{what}: state and iss")
    if error is None:
        checks.check(len(query.get("code", "")) >= 16 and "error" not in query, f"{what}: a code")
    else:
        checks.equal(query.get("error"), error, f"{what}: the error")


def flows(checks):
    shell = TestShell()
    try:
        shell.wait_loaded()
        checks.equal(shell.state()["auth_active"], 1, "the sign-in bridge is active after the first load")
        control("POST", "/reset")

        # A certificate the machine does not trust is never excepted. First,
        # while the window's network process has no connection open that an
        # earlier sign-in made with the good certificate.
        control("POST", "/tls", {"mode": "untrusted"})
        sign_in = SignIn(shell)
        checks.equal(sign_in.result(), {"ok": True, "value": {"requestId": sign_in.request_id, "type": "unavailable"}},
                     "an untrusted certificate: unavailable")
        checks.check(window_gone(shell), "the window closes on the certificate failure")
        control("POST", "/reset")

        # The authorize page redirects to the callback at once.
        sign_in = SignIn(shell)
        checks.equal(sign_in.started, {"ok": True, "value": {"requestId": sign_in.request_id, "started": True}},
                     "start answers AuthorizationStarted")
        check_callback(checks, sign_in, sign_in.result(), "redirect")
        paths = [r["path"] for r in control("GET", "/log")["requests"]]
        checks.equal(paths, ["/v1/app/oauth/authorize"], "the service saw the authorize page only")
        checks.check(window_gone(shell), "the window closes at the callback")
        replay = shell.invoke("wait_zorvik_authorization", {"requestId": sign_in.request_id})
        checks.equal(replay, UNAVAILABLE, "a delivered result is not delivered twice")

        control("POST", "/sign-in", {"outcome": "access_denied"})
        sign_in = SignIn(shell)
        check_callback(checks, sign_in, sign_in.result(), "access denied", error="access_denied")

        # A page that stays: the window over the main window, then a link to the callback.
        control("POST", "/sign-in", {"outcome": "page"})
        sign_in = SignIn(shell)
        state = sign_in_window(shell)
        checks.equal((state["title"], state["host"], state["modal"], state["transient_for_main"]),
                     ("Connexion", "api.zorvik.example", True, True), "the window shows where one signs in")
        checks.check("Annuler" in state["buttons"], f"an Annuler button ({state['buttons']})")
        busy = SignIn(shell)
        checks.equal(busy.started, UNAVAILABLE, "a second start while one runs is refused")
        act_in_page(shell, "document.getElementById('allow').click()")
        check_callback(checks, sign_in, sign_in.result(), "link")

        sign_in = SignIn(shell)
        act_in_page(shell, "document.getElementById('deny').submit()")
        check_callback(checks, sign_in, sign_in.result(), "form", error="access_denied")

        # The user ends it: the close button, Escape, "Annuler".
        for action in ("close", "escape", "cancel_button"):
            sign_in = SignIn(shell)
            sign_in_window(shell)
            shell.call("sign_in", action=action)
            checks.equal(sign_in.result(), {"ok": True, "value": {"requestId": sign_in.request_id, "type": "cancel"}},
                         f"{action}: the wait answers cancel")
            checks.check(window_gone(shell), f"{action}: the window closes")

        # The page cancels it.
        sign_in = SignIn(shell)
        sign_in_window(shell)
        checks.equal(shell.invoke("cancel_zorvik_authorization", {"requestId": sign_in.request_id}),
                     {"ok": True, "value": None}, "cancel answers null")
        checks.equal(sign_in.result(), UNAVAILABLE, "a cancelled sign-in yields nothing")
        checks.check(window_gone(shell), "the cancelled window closes")

        checks.check(not callback_reached_service(), "no callback ever reached the service")
        checks.equal(shell.state()["auth_active"], 1, "the bridge is still active")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def deadline(checks):
    shell = TestShell()
    try:
        shell.wait_loaded()
        control("POST", "/reset")
        control("POST", "/sign-in", {"outcome": "page"})
        sign_in = SignIn(shell, expires_in_ms=2500)
        checks.check(sign_in.started.get("ok"), f"started ({sign_in.started})")
        sign_in_window(shell)
        started = time.monotonic()
        checks.equal(sign_in.result(), UNAVAILABLE, "the deadline passing yields no result")
        # The deadline is 2.5 s away; the wait's own limit is WAIT (far longer).
        checks.check(time.monotonic() - started < 30, "the wait ended with the deadline")
        checks.check(window_gone(shell), "the window closes at the deadline")
        control("POST", "/sign-in", {"outcome": "code"})
        again = SignIn(shell)
        check_callback(checks, again, again.result(), "a new sign-in after the deadline")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def reload(checks):
    shell = TestShell()
    try:
        shell.wait_loaded()
        control("POST", "/reset")
        control("POST", "/sign-in", {"outcome": "page"})
        sign_in = SignIn(shell)
        sign_in_window(shell)
        shell.call("reload")
        wait_until(lambda: shell.state()["auth_closed"] == 1, "the sign-in registry to close")
        state = shell.state()
        checks.equal((state["auth_active"], state["auth_closed"], state["http_closed"]), (0, 1, 1),
                     "the reload closed both registries")
        checks.check(window_gone(shell), "the sign-in window closed with them")
        checks.equal(sign_in.result(), UNAVAILABLE, "the pending wait yields nothing")
        checks.equal(SignIn(shell).started, UNAVAILABLE, "no sign-in starts again")
        checks.equal(shell.invoke("cancel_zorvik_authorization", {"requestId": sign_in.request_id}), UNAVAILABLE,
                     "cancel after the close fails")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


# In the sign-in window's page (an outside page): the shell's request to hand the writes over
# before the end, were it ever sent there, is told to the service by a request the stand-in logs
# (made before the page goes on), and taken without an answer, as a page wanting to hold the
# end would.
WATCH_END_REQUEST = """
addEventListener('zorvik:finish-writes', (event) => {
  const seen = new XMLHttpRequest();
  seen.open('GET', '/v1/app/end-request-seen?' + %s, false);
  seen.send();
  event.preventDefault();
}, {capture: true});
return true;
"""

END_REQUEST = ("document.dispatchEvent(new CustomEvent('zorvik:finish-writes', {cancelable: true}));"
               " return true;")


def end_requests_seen():
    return [r["query"] for r in control("GET", "/log")["requests"] if r["path"] == "/v1/app/end-request-seen"]


def end_request(checks):
    """The program ends (its own end, as SIGTERM asks for it) while the sign-in window shows its
    page: that page is never asked to hand writes over, and the end does not wait for it."""
    shell = TestShell()
    try:
        shell.wait_loaded()
        control("POST", "/reset")
        control("POST", "/sign-in", {"outcome": "page"})
        SignIn(shell)
        sign_in_window(shell)
        wait_until(lambda: shell.call("sign_in", action="eval", script="return !!document.getElementById('allow')"),
                   "the authorize page in the sign-in window")
        watching = shell.call("sign_in", action="eval", script=WATCH_END_REQUEST % json.dumps("sign-in"))
        checks.equal(watching, True, "the sign-in page watches for the end's request")
        # The watch itself works: the request dispatched by hand is told to the service.
        shell.call("sign_in", action="eval", script=END_REQUEST)
        checks.equal(end_requests_seen(), ["sign-in"], "a request the page does receive is told")
        status, took = shell.end("application end")
        print(f"the end with the sign-in window open: {took * 1000:.0f} ms", flush=True)
        checks.equal(status, 0, "the program ends normally")
        checks.equal(end_requests_seen(), ["sign-in"], "the sign-in window's page received no end request")
    finally:
        shell.quit()


def main():
    name = sys.argv[1]
    checks = Checks(f"sign-in {name}")
    {"flows": flows, "deadline": deadline, "reload": reload, "end-request": end_request}[name](checks)
    checks.finish()


main()
