"""The product binary: no display gives status 101 with the start-up notice;
a second launch hands over to the running instance and ends normally."""

import subprocess
import time

from harness import Checks, PRODUCT, TestShell, private_env

checks = Checks("launch")

env = private_env("/tmp/zorvik-e2e-nodisplay")
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)
run = subprocess.run([PRODUCT], env=env, capture_output=True, text=True, timeout=30)
checks.equal(run.returncode, 101, "exit status without a display")
checks.check("Impossible de démarrer ZORVIK" in run.stderr, f"start-up notice on standard error: {run.stderr!r}")

shell = TestShell()
try:
    shell.wait_loaded()
    second = subprocess.run([PRODUCT], env=private_env(shell.home), capture_output=True, text=True, timeout=30)
    checks.equal(second.returncode, 0, "a second launch ends normally")
    time.sleep(0.5)
    windows = [w["label"] for w in shell.state()["windows"]]
    checks.equal(windows, ["main"], "still one window after the second launch")
    checks.equal(shell.state()["http_active"], 1, "the running page keeps its bridges")
finally:
    checks.equal(shell.quit(), 0, "first instance ends normally")
checks.finish()
