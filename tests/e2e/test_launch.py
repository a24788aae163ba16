"""The product binary: without a display it ends with status 101 and the
start-up notice, in French from end to end; a display that comes up a moment
after the start (as a virtual display starting over when its last client
left) is tried again and used; a second launch hands over to the running
instance and ends normally."""

import os
import random
import subprocess
import time

from harness import Checks, PRODUCT, TestShell, private_env, wait_until, web_processes

NOTICE = "Impossible de démarrer ZORVIK : "


def free_display():
    """A display number no server uses (nor has left its lock file)."""
    while True:
        number = random.randint(20000, 60000)
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return number


checks = Checks("launch")

env = private_env("/tmp/zorvik-e2e-nodisplay")
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)
run = subprocess.run([PRODUCT], env=env, capture_output=True, text=True, timeout=30)
checks.equal(run.returncode, 101, "exit status without a display")
checks.equal(run.stderr, NOTICE + "aucun écran n'est indiqué (ni DISPLAY ni WAYLAND_DISPLAY)\n",
             "the start-up notice on standard error, no display named")

number = free_display()
env["DISPLAY"] = f":{number}"
started = time.monotonic()
run = subprocess.run([PRODUCT], env=env, capture_output=True, text=True, timeout=30)
print(f"a display that never comes: the notice after {time.monotonic() - started:.1f} s", flush=True)
checks.equal(run.returncode, 101, "exit status when the display named cannot be opened")
checks.equal(run.stderr, NOTICE + f"l'écran :{number} ne peut pas être ouvert\n",
             "the start-up notice on standard error, a display named")

# The display comes up half a second after the program's start: the program waits for it.
late = TestShell.new_home()
program = subprocess.Popen([PRODUCT], env=dict(private_env(late), DISPLAY=f":{number}"), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
time.sleep(0.5)
server = subprocess.Popen(["Xvfb", f":{number}", "-ac", "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    # Its page's web process starts once its window is made, in its event loop.
    wait_until(lambda: program.poll() is not None or web_processes(program.pid),
                         "the program to run or end")
    checks.check(program.poll() is None, f"a display that comes up late is used: the program runs ({program.poll()})")
finally:
    program.terminate()
    try:
        status = program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        program.kill()
        status = program.wait()
    server.terminate()
    server.wait(timeout=30)
checks.equal(status, 0, "and it ends normally at SIGTERM")
checks.check(NOTICE not in program.stderr.read(), "with no start-up notice")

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
