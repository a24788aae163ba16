"""The page's own start end to end, in the real program: the platform it
picks, the protected storage it opens before the first render, the native
application owner it creates and the silent restore it starts. Journeys are
driven through the owner that the page made (window.__ZORVIK_TEST__ reaches
it), and through the page's own "Se connecter" button.
Usage: test_web_start.py SCENARIO
  restart: (stand-in service, keyring) a first start renders in protected mode
           and finds nothing to restore; a sign-in through the sign-in window
           keeps the session in the keyring; after a restart the page restores
           it without a sign-in window and discovery reaches "connected";
  plain:   the same page served by a small local server to a web view outside
           the shell, with the shell's command object but no internals
           marker: it runs as a plain local page and invokes no command."""

import functools
import http.server
import os
import sys
import tempfile
import threading

from harness import BUILD_DIR, Checks, ShellError, TestShell, Unmet, control, start_keyring, wait_until

# What the harness reads of the page's owner and of the controller it loaded.
OWNER = """
const owner = m.page.startedPage().owner.getSnapshot();
const app = owner.controller && owner.controller.getSnapshot();
return {phase: owner.phase, error: owner.error, loadingPending: owner.loadingPending, choice: owner.choice,
        app: app && {phase: app.phase, error: app.error, vault: app.vault,
                     persistence: app.session && app.session.persistence,
                     sessionId: app.session && app.session.sessionId}};
"""

ROOT_TEXT = "return document.getElementById('root').textContent;"


def owner_state(shell):
    result = shell.run(OWNER)
    if not result.get("ok"):
        raise ShellError(f"the owner cannot be read: {result}")
    return result["value"]


def wait_owner(shell, condition, what):
    def probe():
        state = owner_state(shell)
        return state if condition(state) else Unmet(f"the owner {state}")
    return wait_until(probe, what, interval=0.1)


def connected(state):
    return state["phase"] == "ready" and not state["loadingPending"] and (state["app"] or {}).get("phase") == "connected"


# The stand-in service ----------------------------------------------------------------


def service_paths():
    return [(r["method"], r["path"]) for r in control("GET", "/log")["requests"]]


# The session section lives in the desktop's settings window: a profile is
# chosen on the welcome (the first time), then the toolbar opens that window.
CHOOSE_PROFILE = ("const cell = [...document.querySelectorAll('.profile-cell')].find(b => b.textContent === 'Avocat');"
                  " if (cell) cell.click(); return !!cell;")
OPEN_SETTINGS = ("const button = document.querySelector('button[aria-label^=\"Compte et réglages\"]');"
                 " if (button) button.click(); return !!button;")


def open_settings(shell):
    shell.wait_for(OPEN_SETTINGS)
    shell.wait_for("return !!document.querySelector('dialog.modal--settings[open]');")


def first_start(checks, home):
    control("POST", "/reset")
    shell = TestShell(home=home)
    shell.wait_loaded()
    started = shell.page_started()
    checks.equal((started["platform"], started["protectedStorage"]), ("macos", True),
                 "first start: inside the shell, protected storage open before the render")
    protection = shell.run("return {mode: m.protection.isProtectedMode(), key: m.protection.protectedKey() !== null};")
    checks.equal(protection, {"ok": True, "value": {"mode": True, "key": True}}, "first start: protected mode with its key")
    state = wait_owner(shell, lambda s: not s["loadingPending"], "the silent restore")
    checks.equal((state["phase"], state["error"], state["app"]), ("available", None, None),
                 "first start: nothing stored, the owner rests without a message")
    checks.check(shell.eval(CHOOSE_PROFILE), "first start: a profile is chosen on the welcome")
    open_settings(shell)
    text = shell.eval(ROOT_TEXT)
    checks.check("Votre session ZORVIK" in text and "Vous n’êtes pas connecté." in text,
                 f"first start: the session section is shown: {text!r}")
    checks.equal(service_paths(), [], "first start: nothing asked of the service")

    clicked = shell.eval("const button = [...document.querySelectorAll('button')]"
                         ".find(b => b.textContent === 'Se connecter' && !b.disabled);"
                         " if (button) button.click(); return !!button;")
    checks.check(clicked, "first start: the page offers 'Se connecter'")
    state = wait_owner(shell, connected, "the sign-in")
    checks.equal((state["choice"], state["app"]["persistence"], state["app"]["vault"]), ("files", "stored", "stored"),
                 "sign-in: the files slot, kept in the keyring")
    checks.equal(service_paths(), [("GET", "/v1/app/oauth/authorize"), ("POST", "/v1/app/oauth/token"),
                                   ("GET", "/v1/app/capabilities"), ("GET", "/v1/app/me")],
                 "sign-in: authorize page, code exchange, discovery")
    text = shell.eval(ROOT_TEXT)
    checks.check("Compte ZORVIK" in text and "Connecté" in text, f"sign-in: the account panel shows it: {text!r}")
    checks.equal(shell.quit(), 0, "first run ends normally")
    return state["app"]["sessionId"]


def restart(checks):
    home = tempfile.mkdtemp(prefix="zorvik-e2e-")
    start_keyring(home)
    first_session = first_start(checks, home)

    control("POST", "/reset")
    shell = TestShell(home=home)
    try:
        shell.wait_loaded()
        started = shell.page_started()
        checks.equal((started["platform"], started["protectedStorage"]), ("macos", True),
                     "restart: protected storage open with the same key")
        state = wait_owner(shell, connected, "the silent restore")
        checks.equal((state["error"], state["app"]["persistence"], state["app"]["error"]), (None, "stored", None),
                     "restart: the stored session is restored and discovered")
        checks.check(state["app"]["sessionId"] not in (None, first_session), "restart: a new session identifier")
        checks.equal(service_paths(), [("GET", "/v1/app/capabilities"), ("GET", "/v1/app/me")],
                     "restart: no sign-in window and no token request")
        checks.check(shell.call("sign_in") is None, "restart: no sign-in window open")
        open_settings(shell)
        checks.check("Connecté" in shell.eval(ROOT_TEXT), "restart: the account panel shows the session")
    finally:
        checks.equal(shell.quit(), 0, "second run ends normally")


# Outside the shell ------------------------------------------------------------------

# Defined before the page's modules run: the command object is there, the
# internals marker is not, and every call is recorded.
SPY = b"""window.__invoked = [];
window.__ZORVIK__ = Object.freeze({ invoke: function (command) {
  window.__invoked.push(String(command));
  return Promise.reject('outside the shell');
} });
"""


class PageServer(http.server.SimpleHTTPRequestHandler):
    """Serves the test shell's page as an ordinary web site, with the spy first in its head."""

    def do_GET(self):
        if self.path in ("/", "/index.html"):
            with open(os.path.join(self.directory, "index.html"), "rb") as f:
                page = f.read()
            body = page.replace(b"<title>", b'<script src="./spy.js"></script><title>', 1)
            return self.answer(body, "text/html; charset=utf-8")
        if self.path == "/spy.js":
            return self.answer(SPY, "text/javascript")
        return super().do_GET()

    def answer(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def plain(checks):
    dist = os.path.join(BUILD_DIR, "web-dist-e2e")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(PageServer, directory=dist))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.call("foreign_view", url=f"http://127.0.0.1:{server.server_address[1]}/")
        try:
            wait_until(lambda: shell.call("foreign_eval", script="return !!window.__ZORVIK_TEST__;"),
                       "the page to load outside the shell")
        except ShellError as error:
            raise ShellError(f"{error}; the web view: {shell.state()['foreign']}") from None
        outcome = shell.call("foreign_eval", script="""
            return window.__ZORVIK_TEST__.run(async (m) => {
              const page = m.page.startedPage();
              await page.rendered;
              await page.owner.restore();
              await page.owner.connect('files');
              await new Promise((resolve) => setTimeout(resolve, 500));
              return {platform: page.platform, protectedStorage: await page.protectedStorage,
                      owner: page.owner.getSnapshot().phase, protectedMode: m.protection.isProtectedMode(),
                      text: document.getElementById('root').textContent, invoked: window.__invoked};
            });""")
        checks.check(outcome.get("ok"), f"the page started outside the shell: {outcome}")
        value = outcome.get("value") or {}
        checks.equal((value.get("platform"), value.get("protectedStorage"), value.get("owner"), value.get("protectedMode")),
                     ("local", None, "local", False), "outside the shell: plain mode, no protected storage, owner at rest")
        checks.check("ZORVIK" in (value.get("text") or "") and "Votre session" not in (value.get("text") or ""),
                     f"outside the shell: the page renders, without a session section: {value.get('text')!r}")
        checks.equal(value.get("invoked"), [], "outside the shell: no native command was ever invoked")
    finally:
        shell.quit()
        server.shutdown()


SCENARIOS = {"restart": restart, "plain": plain}

if __name__ == "__main__":
    scenario = sys.argv[1] if len(sys.argv) > 1 else ""
    if scenario not in SCENARIOS:
        sys.exit(__doc__)
    checks = Checks("web_start_" + scenario)
    SCENARIOS[scenario](checks)
    checks.finish()
