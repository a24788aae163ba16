"""Outside pages in the real program: cited legislation pages, the account
deletion page and the sibling application's store page. The program starts
`gio open -- URL` through PATH; here a stand-in `gio`, first on PATH, records
each start (its arguments and where its standard streams go) and exits as
told. Usage: test_outside_pages.py opener | teardown"""

import json
import os
import sys
import time

from harness import Checks, FakeGio, TestShell, wait_until

SITE = "https://www.legifrance.gouv.fr/"
ALLOWED = SITE + "codes/article_lc/LEGIARTI000006419283/2024-02-29"
STORE = "https://apps.apple.com/fr/app/les-tessil/id6450000000"
ACCOUNT = "https://api.zorvik.example/compte/supprimer"

# Calls a command and answers its outcome and how long it took.
CALL = """
const [command, args] = arguments_;
const started = performance.now();
return window.__ZORVIK__.invoke(command, args).then(value => ({ok: true, value}), error => ({ok: false, error}))
  .then(result => ({...result, ms: performance.now() - started}));
"""


def call(shell, command, args=None):
    result = shell.eval("const arguments_ = %s;\n%s" % (json.dumps([command, args or {}]), CALL), timeout=30)
    result.pop("ms", None)
    return result


def cite(shell, url, ahead_ms=10000, request_id=None):
    args = "{url: %s, requestId: %s, expiresAt: Date.now() + %d}" % (
        json.dumps(url), json.dumps(request_id) if request_id else "crypto.randomUUID()", ahead_ms)
    return shell.eval("return window.__ZORVIK__.invoke('open_zorvik_citation', %s)"
                      ".then(value => ({ok: true, value}), error => ({ok: false, error}))" % args, timeout=30)


def zombies(pid):
    """The program's children that have exited and were never waited for."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] == "Z" and int(fields[1]) == pid:
            found.append(int(entry))
    return found


OK = {"ok": True, "value": True}
REFUSED = {"ok": False, "error": "CITATION_UNAVAILABLE"}


def opener_scenario(checks, gio):
    shell = TestShell()
    try:
        shell.wait_loaded()

        # An allowed page: exactly one start, with the URL after "--", its
        # streams on /dev/null, and it is waited for.
        checks.equal(cite(shell, ALLOWED), OK, "an allowed citation opens")
        starts = gio.starts()
        checks.equal(len(starts), 1, "one opener started")
        if starts:
            checks.equal((starts[0]["argc"], starts[0]["args"]), (3, ["open", "--", ALLOWED]), "gio open -- URL")
            checks.equal(starts[0]["streams"], ["/dev/null"] * 3, "its standard streams are on /dev/null")
        checks.equal(call(shell, "open_zorvik_citation",
                          {"url": SITE.replace("www.", "") + "jorf/id/JORFTEXT000000886460", "requestId":
                           "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", "expiresAt": int(time.time() * 1000) + 10000}),
                     OK, "the site without www., no date")

        # Refused addresses start nothing.
        before = len(gio.starts())
        for url in ["http://www.legifrance.gouv.fr/codes/article_lc/LEGIARTI000006419283",
                    ALLOWED + "?x=1",
                    SITE + "codes/article_lc/LEGITEXT000006419283",
                    SITE + "codes/article_lc/LEGIARTI000006419283/2023-02-29",
                    SITE + "codes/article_lc/LEGIARTI000006419283/" + "é",
                    "https://www.example.org/codes/article_lc/LEGIARTI000006419283"]:
            checks.equal(cite(shell, url), REFUSED, f"refused: {url}")
        checks.equal(len(gio.starts()), before, "no opener started for a refused address")

        # One opening at a time: a second one while the first runs is
        # refused at once, and the first still succeeds.
        gio.behave(delay=1.5)
        outcome = shell.eval("""
            const ask = () => window.__ZORVIK__.invoke('open_zorvik_citation', {url: %s,
                requestId: crypto.randomUUID(), expiresAt: Date.now() + 10000}).then(v => v, e => e);
            const first = ask();
            await new Promise(r => setTimeout(r, 300));
            const second = await ask();
            return {first: await first, second};""" % json.dumps(ALLOWED))
        checks.equal(outcome, {"first": True, "second": "CITATION_UNAVAILABLE"}, "one opening at a time")

        # A cancel while the opener runs: the page is on its way, the answer
        # is the error.
        outcome = shell.eval("""
            const requestId = crypto.randomUUID();
            const opening = window.__ZORVIK__.invoke('open_zorvik_citation', {url: %s, requestId,
                expiresAt: Date.now() + 10000}).then(v => v, e => e);
            await new Promise(r => setTimeout(r, 300));
            const cancelled = await window.__ZORVIK__.invoke('cancel_zorvik_citation', {requestId});
            return {cancelled, opening: await opening};""" % json.dumps(ALLOWED))
        checks.equal(outcome, {"cancelled": None, "opening": "CITATION_UNAVAILABLE"}, "cancelled while opening")

        # An opener that outlives the expiry: the release fails.
        before = len(gio.starts())
        checks.equal(cite(shell, ALLOWED, ahead_ms=1000), REFUSED, "an opener that ends after the expiry")
        checks.equal(len(gio.starts()), before + 1, "that opener was started")
        gio.behave()

        # A cancel of an id never seen bars it.
        outcome = shell.eval("""
            const requestId = crypto.randomUUID();
            const cancelled = await window.__ZORVIK__.invoke('cancel_zorvik_citation', {requestId});
            const opened = await window.__ZORVIK__.invoke('open_zorvik_citation', {url: %s, requestId,
                expiresAt: Date.now() + 10000}).then(v => v, e => e);
            return {cancelled, opened};""" % json.dumps(ALLOWED))
        checks.equal(outcome, {"cancelled": None, "opened": "CITATION_UNAVAILABLE"}, "a cancelled id is barred")

        # An opener that fails.
        gio.behave(status=3)
        checks.equal(cite(shell, ALLOWED), REFUSED, "an opener exiting with 3")

        # The fixed pages: their own addresses, their own error texts, and
        # calls that may overlap.
        gio.behave()
        before = len(gio.starts())
        checks.equal(call(shell, "open_zorvik_account_deletion"), OK, "the account deletion page")
        checks.equal(call(shell, "open_tessil_app"), OK, "the store page")
        checks.equal([s["args"][2] for s in gio.starts()[before:]], [ACCOUNT, STORE], "their fixed addresses")
        gio.behave(delay=0.5)
        both = shell.eval("""
            // A refusal comes as an Error, which the view cannot hand back: keep its text.
            const ask = () => window.__ZORVIK__.invoke('open_tessil_app', {})
                .then(v => v, e => ({refused: String((e && e.message) || e)}));
            return Promise.all([ask(), ask()]);""")
        checks.equal(both, [True, True], "two calls at once, two answers")
        gio.behave(status=1)
        checks.equal(call(shell, "open_zorvik_account_deletion"), {"ok": False, "error": "ACCOUNT_PAGE_UNAVAILABLE"},
                     "account page opener failing")
        checks.equal(call(shell, "open_tessil_app"), {"ok": False, "error": "TESSIL_APP_UNAVAILABLE"},
                     "store page opener failing")
        gio.behave()

        time.sleep(0.3)  # the last reaping jobs
        checks.equal(zombies(shell.proc.pid), [], "no opener left unreaped")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def teardown_scenario(checks, gio):
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.call("reload")
        wait_until(lambda: shell.state()["http_closed"] == 1, "the native HTTP registry to close")
        checks.equal(cite(shell, ALLOWED), REFUSED, "a citation after the teardown")
        checks.equal(call(shell, "cancel_zorvik_citation", {"requestId": "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"}),
                     REFUSED, "a citation cancel after the teardown")
        checks.equal(call(shell, "open_zorvik_account_deletion"), {"ok": False, "error": "ACCOUNT_PAGE_UNAVAILABLE"},
                     "the account page after the teardown")
        checks.equal(call(shell, "open_tessil_app"), {"ok": False, "error": "TESSIL_APP_UNAVAILABLE"},
                     "the store page after the teardown")
        checks.equal(gio.starts(), [], "no opener started after the teardown")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def main():
    name = sys.argv[1]
    checks = Checks(f"outside pages {name}")
    gio = FakeGio()
    {"opener": opener_scenario, "teardown": teardown_scenario}[name](checks, gio)
    checks.finish()


main()
