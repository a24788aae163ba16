"""Ctrl+Q while a service request is in flight: the window goes first (its
teardown closes the bridges), the request ends at once, and the program exits
promptly with status 0; the service sees the request given up. Runs against
the stand-in service (tools/with-stand-in.sh)."""

import json
import time

from harness import WAIT, Checks, TestShell, control, wait_until

TOKEN = "Bearer zvk_at_" + "A" * 43


checks = Checks("quit")
shell = TestShell()
try:
    shell.wait_loaded()
    control("POST", "/reset")
    control("POST", "/script", {"route": "GET /v1/app/me", "delay_ms": 8000})
    shell.eval("""
        window.__ZORVIK__.invoke('request_zorvik_app', {input: {requestId: crypto.randomUUID(),
            path: '/v1/app/me', method: 'GET', authorization: %s, timeoutMs: 30000,
            expiresAt: Date.now() + 25000}});
        return true;""" % json.dumps(TOKEN))
    wait_until(lambda: control("GET", "/log")["requests"], "the request to reach the service")
    checks.equal(len(control("GET", "/log")["requests"]), 1, "the request reached the service")

    started = time.monotonic()
    shell.call("key", key="q", control=True)
    try:
        status = shell.proc.wait(timeout=WAIT)
    except Exception:  # noqa: BLE001 - reported below
        status = None
    took = time.monotonic() - started
    checks.equal(status, 0, "Ctrl+Q ends the program with status 0")
    print(f"quit took {took * 1000:.0f} ms")
    checks.check(took < 4.0, f"promptly, before the 5 s bound of the work in flight ({took * 1000:.0f} ms)")
    time.sleep(0.2)
    connection = control("GET", "/log")["connections"][-1]
    checks.check(connection["client_closed_at_ms"] is not None, f"the service saw the request given up: {connection}")
finally:
    shell.quit()
    errors = [line for line in shell.stderr if "ERROR" in line or "AddressSanitizer" in line]
    checks.equal(errors, [], "nothing reported on standard error")
checks.finish()
