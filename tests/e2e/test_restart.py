"""What survives a restart and what must not.

The page's local storage survives however the program is ended just after a
write: by the application's own end, by Ctrl+Q and by the window's close
button. The page writes many values at once, so that WebKit's storage process
is still taking them when the end begins; a window that went without waiting
for it lost part of them in most runs. A page too busy to answer still lets
the program end, a little later. The style nonce of the entry page is new on
every load."""

from harness import Checks, TestShell

WRITES = 3000
WRITE = f"for (let i = 0; i < {WRITES}; i++) localStorage.setItem('zorvik.e2e.' + i, 'kept ' + i); return true"
COUNT = (f"let kept = 0; for (let i = 0; i < {WRITES}; i++) "
         "if (localStorage.getItem('zorvik.e2e.' + i) === 'kept ' + i) kept++; return kept")


checks = Checks("restart")
nonces = []
home = None
for how in ("application end", "Ctrl+Q", "close button"):
    shell = TestShell(home=home)
    home = shell.home
    try:
        shell.wait_loaded()
        nonces.append(shell.eval("return document.querySelector('head > style').nonce"))
        if how != "application end":
            checks.equal(shell.eval(COUNT), WRITES, f"before the {how}: every value of the last run")
        shell.eval("localStorage.clear(); return true")
        shell.eval(WRITE)
        status, _ = shell.end(how)
        checks.equal(status, 0, f"the {how} ends the program normally")
    finally:
        shell.quit()

shell = TestShell(home=home)
try:
    shell.wait_loaded()
    nonces.append(shell.eval("return document.querySelector('head > style').nonce"))
    checks.equal(shell.eval(COUNT), WRITES, "after the close button: every value")
    # The page's thread is kept busy for far longer than the wait, by a script
    # whose answer is not waited for; the page takes the end's request only
    # after it. The program ends anyway, once the wait's bound has passed.
    shell.send("eval", window="main", script="const until = Date.now() + 20000; while (Date.now() < until) {}")
    status, took = shell.end("application end")
    print(f"the end with a busy page took {took * 1000:.0f} ms")
    checks.equal(status, 0, "a busy page: the program still ends normally")
    checks.check(took < 5, f"a busy page: the end waits no longer than its bound ({took * 1000:.0f} ms)")
finally:
    shell.quit()
checks.check(len(set(nonces)) == len(nonces), f"a new style nonce on every load ({nonces})")
checks.finish()
