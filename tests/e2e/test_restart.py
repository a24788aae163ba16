"""What survives a restart (local storage) and what must not (the style
nonce of the entry page)."""

from harness import Checks, TestShell

checks = Checks("restart")
first = TestShell()
try:
    first.wait_loaded()
    nonce_1 = first.eval("return document.querySelector('head > style').nonce")
    first.eval("localStorage.setItem('zorvik.e2e', 'kept'); return true")
finally:
    checks.equal(first.quit(), 0, "first run ends normally")

second = TestShell(home=first.home)
try:
    second.wait_loaded()
    checks.equal(second.eval("return localStorage.getItem('zorvik.e2e')"), "kept", "local storage after a restart")
    nonce_2 = second.eval("return document.querySelector('head > style').nonce")
    checks.check(nonce_1 != nonce_2, f"a new style nonce on every load ({nonce_1} / {nonce_2})")
finally:
    checks.equal(second.quit(), 0, "second run ends normally")
checks.finish()
