"""Drives the test shell (the real program with a control channel on its
standard streams) for the end-to-end scenarios. Each TestShell is one
process with its own HOME and XDG folders unless a home is handed over."""

import json
import os
import queue
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

BUILD_DIR = os.environ.get("ZORVIK_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
TEST_SHELL = os.environ.get("ZORVIK_TEST_SHELL", os.path.join(BUILD_DIR, "tests", "e2e", "zorvik-test-shell"))
PRODUCT = os.environ.get("ZORVIK_PROGRAM", os.path.join(BUILD_DIR, "src", "zorvik"))

REQUEST_ID = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"

# How long a scenario waits, at most, for what it started itself: the keyring, the program and
# its first words, an answer of the test shell, the page or a window reaching a state. Every
# such wait polls and ends as soon as the thing is there, so a generous bound costs nothing
# when all is well, while on a busy machine these take many times their usual time.
# ZORVIK_TEST_WAIT (seconds) sets it; ctest's own limit for a scenario is well above it.
WAIT = float(os.environ.get("ZORVIK_TEST_WAIT", "90"))


def wait_until(probe, what, timeout=None, interval=0.05):
    """Calls PROBE until it answers something true, and answers that. A ShellError or a failed
    process PROBE raises counts as not yet. After TIMEOUT seconds (WAIT when None), raises a
    ShellError naming WHAT and what PROBE answered last."""
    deadline = time.monotonic() + (WAIT if timeout is None else timeout)
    while True:
        try:
            value = probe()
            if value:
                return value
            seen = repr(value)
        except (ShellError, subprocess.SubprocessError, OSError) as error:
            seen = f"{type(error).__name__}: {error}"
        if time.monotonic() >= deadline:
            raise ShellError(f"{what}: not within {WAIT if timeout is None else timeout:g} s; last seen: {seen}")
        time.sleep(interval)


def xdotool(*args):
    """Real X input (pointer moves, presses, keys) or window requests, as a person's hands give them."""
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=WAIT, stdout=subprocess.DEVNULL)


def move_pointer(x, y):
    """Moves the real pointer to X, Y on the screen and waits until it is there. A move to where
    it already is would wait for ever: that one is not made."""
    here = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True, timeout=WAIT,
                          capture_output=True, text=True).stdout.split()
    if f"X={int(x)}" in here and f"Y={int(y)}" in here:
        return
    xdotool("mousemove", "--sync", int(x), int(y))


def inside(box, area):
    """Whether BOX lies wholly within AREA. Each is a place on the screen as the accessibility
    bus gives it, (x, y, width, height), or as the test shell does, {"x", "y", "width",
    "height"}; a BOX that is None (nothing found) is not inside."""
    def rectangle(place):
        return (place["x"], place["y"], place["width"], place["height"]) if isinstance(place, dict) else place

    if box is None:
        return False
    x, y, w, h = rectangle(box)
    ax, ay, aw, ah = rectangle(area)
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def private_env(home):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    env["XDG_CACHE_HOME"] = os.path.join(home, "cache")
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    return env


def control(method, path, body=None):
    """A call to the stand-in service's control interface (inside tools/with-stand-in.sh)."""
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(os.environ["ZORVIK_STAND_IN_CONTROL"] + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=WAIT) as answer:
        return json.loads(answer.read() or b"null")


def descendants(pid):
    """pid and every process below it, from the parent links in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop(0)
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def thread_names(pid):
    """The names of the threads of process PID (none once it is gone)."""
    names = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return names
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def web_processes(pid):
    """The engine's web processes under process PID."""
    return [child for child in descendants(pid) if TestShell.process_name(child) == "WebKitWebProces"]


KEYRING_PASSWORD = "zorvik-e2e-keyring"
SECRETS = "org.freedesktop.secrets"
# How long one start of the keyring daemon is given to open the login keyring before another
# start replaces it.
KEYRING_ATTEMPT = 20.0


def _secret_service_owner():
    """The unique name owning the Secret Service on this run's bus ("" when none); asking the bus
    itself never starts a service."""
    run = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner", SECRETS],
                         capture_output=True, text=True, timeout=WAIT)
    return run.stdout.strip() if run.returncode == 0 else ""


def start_keyring(home, replace=False):
    """Starts gnome-keyring on this run's session bus with a login keyring in `home`, unlocked.
    With `replace`, starts it again in place of the running one: the way to unlock a locked
    keyring without a prompt. Returns once the new daemon owns the Secret Service name and its
    login keyring is open. The daemon's own words go to `home`/keyring.log (never to a pipe,
    which the daemon would hold open), shown when it does not come up."""
    log_path = os.path.join(home, "keyring.log")
    deadline = time.monotonic() + WAIT
    attempt = 0
    while True:
        attempt += 1
        before = _secret_service_owner()
        with open(log_path, "a") as log:
            subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"]
                           + (["--replace"] if replace or attempt > 1 else []),
                           input=KEYRING_PASSWORD, text=True, env=private_env(home), stdout=subprocess.DEVNULL,
                           stderr=log, check=True, timeout=WAIT)
        # On a busy machine a daemon started in place of another now and then comes up without
        # its login keyring as the default collection, and stays so; a daemon started again in
        # its place does not, so one that is not open within a while is replaced, within WAIT.
        bound = max(1.0, min(KEYRING_ATTEMPT, deadline - time.monotonic()))
        try:
            wait_until(lambda: _secret_service_owner() not in ("", before),
                       f"the keyring to own {SECRETS} in place of {before!r}", timeout=bound, interval=0.02)
            # The daemon takes the name before it has loaded and unlocked the login keyring; a
            # command sent in between rightly fails as "unavailable", so wait until the default
            # collection is the login keyring and is unlocked.
            wait_until(_login_keyring_open, "the login keyring to open", timeout=bound, interval=0.02)
            return
        except ShellError as error:
            if time.monotonic() < deadline:
                continue
            raise ShellError(f"{error} (after {attempt} starts)\n--- the keyring daemon's output:\n"
                             f"{_tail(log_path)}") from None


def _tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:]) or "(nothing)"
    except OSError as error:
        return f"({error})"


def _login_keyring_open():
    """True when the default collection is the login keyring and is unlocked; otherwise false,
    remembering what the service answered (shown by wait_until)."""
    def call(path, method, *args):
        run = subprocess.run(["gdbus", "call", "--session", "--dest", SECRETS, "--object-path", path,
                              "--method", method, *args], capture_output=True, text=True, timeout=WAIT)
        return run.stdout.strip() if run.returncode == 0 else run.stderr.strip()
    if not _secret_service_owner():
        # Asking a name nobody owns would have the bus start a daemon of its own.
        return Unmet(f"nobody owns {SECRETS}")
    login = "/org/freedesktop/secrets/collection/login"
    alias = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "default")
    if alias != f"(objectpath '{login}',)":
        return Unmet(f"default collection {alias!r}")
    locked = call(login, "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked")
    return locked == "(<false>,)" or Unmet(f"login keyring Locked {locked!r}")


class Unmet(str):
    """A false answer of a probe for wait_until that still says what it saw."""

    def __bool__(self):
        return False


def lock_keyring():
    """Locks the login keyring, as the desktop does when the screen locks."""
    subprocess.run(["gdbus", "call", "--session", "--dest", SECRETS, "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"],
                   stdout=subprocess.DEVNULL, check=True, timeout=WAIT)


class ShellError(Exception):
    pass


FAKE_GIO = """#!/bin/sh
here=$(dirname "$0")
printf '{"pid": %s, "args": ["%s", "%s", "%s"], "argc": %s, "streams": ["%s", "%s", "%s"]}\\n' \\
  "$$" "$1" "$2" "$3" "$#" "$(readlink /proc/$$/fd/0)" "$(readlink /proc/$$/fd/1)" "$(readlink /proc/$$/fd/2)" \\
  >> "$here/starts.log"
sleep "$(cat "$here/delay" 2>/dev/null || echo 0)"
exit "$(cat "$here/status" 2>/dev/null || echo 0)"
"""


class FakeGio:
    """A stand-in `gio`, first on PATH for the test shells started after it:
    it records each start (its arguments and where its standard streams go)
    and exits as told, so that outside pages open nowhere."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zorvik-gio-")
        path = os.path.join(self.folder, "gio")
        with open(path, "w") as f:
            f.write(FAKE_GIO)
        os.chmod(path, stat.S_IRWXU)
        os.environ["PATH"] = self.folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        self.behave()

    def behave(self, status=0, delay=0):
        for name, value in (("status", status), ("delay", delay)):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(str(value))

    def starts(self):
        try:
            with open(os.path.join(self.folder, "starts.log")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []


# The signals that end a program, each as it comes: SIGTERM from `kill` (to the program alone);
# SIGINT (Ctrl+C) and SIGHUP (the terminal closing) from a terminal, to its whole job, the
# program's own processes included (a shell started with `job`).
END_SIGNALS = {"SIGTERM": ((signal.SIGTERM,), False), "SIGINT": ((signal.SIGINT,), True),
               "SIGHUP": ((signal.SIGHUP,), True),
               # One event's two signals: a login session stopped by systemd (reboot, power-off,
               # `loginctl terminate-session`) gets SIGTERM and at once SIGHUP.
               "SIGTERM+SIGHUP": ((signal.SIGTERM, signal.SIGHUP), True)}

SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class TestShell:
    # Every shell of the scenario, so that Checks.finish can look at what each
    # wrote: a sanitizer report fails the scenario whatever its checks said.
    started = []

    def __init__(self, home=None, timeout=None, env=None, job=False, ignoring=(), program=None):
        """PROGRAM is the test shell to start (this build's by default). With JOB, the shell runs as a job started from a terminal does: the leader of a process
        group of its own, which every process it starts joins, and with the terminal's signals at
        their default (a scenario run in the background starts with SIGINT ignored), but for those
        it is started IGNORING (names such as "HUP", as `nohup` does); a terminal's Ctrl+C or
        hang-up signals the whole group (see `end`)."""
        TestShell.started.append(self)
        self.job = job
        self.home = home or self.new_home()
        environment = private_env(self.home)
        environment.update(env or {})
        self.proc = subprocess.Popen(
            (["env", "--default-signal=INT,HUP,TERM"] + [f"--ignore-signal={name}" for name in ignoring]
             if job else []) + [program or TEST_SHELL], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=environment, text=True, bufsize=1, process_group=0 if job else None)
        self.lines = queue.Queue()
        self.stderr = []
        threading.Thread(target=self._pump, args=(self.proc.stdout, self.lines), daemon=True).start()
        self._stderr_reader = threading.Thread(target=self._drain, args=(self.proc.stderr,), daemon=True)
        self._stderr_reader.start()
        self.next_id = 0
        ready = self._next_line(WAIT if timeout is None else timeout, "its ready line")
        if ready.get("event") != "ready":
            raise ShellError(f"unexpected first line {ready}")

    def sanitizer_report(self):
        """The sanitizer report the shell wrote, once it has ended; empty when none."""
        if self.proc.poll() is None:
            return ""
        self._stderr_reader.join(timeout=10)
        text = "".join(self.stderr)
        starts = [text.find(marker) for marker in SANITIZER_REPORTS if marker in text]
        return text[min(starts):][:4000] if starts else ""

    @staticmethod
    def new_home():
        return tempfile.mkdtemp(prefix="zorvik-e2e-")

    @staticmethod
    def process_name(pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                return f.read().strip()
        except OSError:
            return ""

    @staticmethod
    def _pump(stream, lines):
        for line in stream:
            lines.put(line)
        lines.put(None)

    def _drain(self, stream):
        for line in stream:
            self.stderr.append(line)

    def _next_line(self, timeout, what):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise ShellError(f"the test shell did not answer in time ({what}, {timeout:g} s); its last words:\n"
                             + "".join(self.stderr[-40:])) from None
        if line is None:
            raise ShellError("the test shell ended: " + "".join(self.stderr[-80:]))
        return json.loads(line)

    def events(self, timeout=5):
        """The event lines still to read (after the program ended, its last words)."""
        found = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            message = json.loads(line)
            if "event" in message:
                found.append(message)
        return found

    def send(self, op, **fields):
        """Sends one request without waiting for its answer; `call` passes over it when it comes."""
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "op": op, **fields}) + "\n")
        self.proc.stdin.flush()

    def call(self, op, timeout=None, **fields):
        """Sends one request and waits for its answer: TIMEOUT seconds, never less than WAIT."""
        timeout = WAIT if timeout is None else max(timeout, WAIT)
        self.send(op, **fields)
        deadline = time.monotonic() + timeout
        while True:
            answer = self._next_line(max(0.1, deadline - time.monotonic()), f"request {op!r}")
            if answer.get("id") == self.next_id:
                break
        if not answer.get("ok"):
            raise ShellError(answer.get("error"))
        return answer.get("value")

    def eval(self, script, window="main", timeout=None):
        return self.call("eval", script=script, window=window, timeout=timeout)

    def state(self):
        return self.call("state")

    def wait_for(self, script, timeout=None, window="main"):
        """Evaluates SCRIPT in WINDOW until it answers something true (at most TIMEOUT seconds,
        never less than WAIT)."""
        timeout = WAIT if timeout is None else max(timeout, WAIT)
        wait_until(lambda: self.eval(script, window=window), f"{script} in {window}", timeout=timeout)

    def wait_loaded(self):
        self.wait_for("return document.readyState === 'complete' && !!window.__ZORVIK__")
        # The registries see the load finish right after the page does.
        wait_until(lambda: self.state()["http_active"] == 1 or Unmet(f"state {self.state()}"),
                   "the native HTTP registry to see the page loaded")

    def invoke(self, command, args=None, timeout=None):
        """Calls a command from the page; answers {"ok": bool, "value"|"error": ...}."""
        script = ("return window.__ZORVIK__.invoke(%s, %s).then(v => ({ok: true, value: v}),"
                  " e => ({ok: false, error: e}));" % (json.dumps(command), json.dumps(args if args is not None else {})))
        return self.eval(script, timeout=timeout)

    # The test-only entry of the test shell's page (web/src/testing/e2e/entry.ts):
    # window.__ZORVIK_TEST__ exposes the page's modules by area ("m.native",
    # "m.dialogue", ...), keeps objects between calls ("t.keep", "t.get") and
    # answers every call as {"ok": True, "value": ...} or {"ok": False, "error":
    # {"name", "message", "code", "serverEffect", ...}}.

    def wait_test_entry(self, timeout=None):
        self.wait_for("return !!window.__ZORVIK_TEST__", timeout=timeout)

    def run(self, body, timeout=None, **values):
        """Runs BODY, the body of an async function of (m, t, v) where v holds VALUES, and answers its outcome."""
        script = "return window.__ZORVIK_TEST__.run(async (m, t, v) => {\n%s\n}, %s);" % (body, json.dumps(values))
        return self.eval(script, timeout=timeout)

    def page_started(self, timeout=None):
        """Waits until the page's own start has rendered and its silent restore has ended (no
        command of the start is still running then); answers what it chose: {"platform",
        "protectedStorage" (true/false inside the shell, null outside), "owner" (its phase)}."""
        self.wait_test_entry()
        outcome = self.run("const page = m.page.startedPage(); await page.rendered;"
                           " while (page.owner.getSnapshot().loadingPending) await new Promise(r => setTimeout(r, 20));"
                           " return {platform: page.platform, protectedStorage: await page.protectedStorage,"
                           " owner: page.owner.getSnapshot().phase};", timeout=timeout)
        if not outcome.get("ok"):
            raise ShellError(f"the page did not start: {outcome}")
        return outcome["value"]

    def start(self, name, body, **values):
        """Starts BODY as `run` does without waiting for it; `outcome(name)` waits."""
        script = "window.__ZORVIK_TEST__.start(%s, async (m, t, v) => {\n%s\n}, %s); return null;" % (
            json.dumps(name), body, json.dumps(values))
        self.eval(script)

    def outcome(self, name, timeout=None):
        return self.eval("return window.__ZORVIK_TEST__.outcome(%s);" % json.dumps(name), timeout=timeout)

    def end(self, how):
        """Ends the program as HOW says ("application end", "Ctrl+Q" or "close button", the main
        window's; or a signal, see END_SIGNALS); answers its exit status and how long it took from
        the request to its end."""
        started = time.monotonic()
        if how in END_SIGNALS:
            numbers, group = END_SIGNALS[how]
            for number in numbers:
                if group:
                    os.killpg(self.proc.pid, number)
                else:
                    os.kill(self.proc.pid, number)
        elif how == "application end":
            self.call("quit")
        elif how == "Ctrl+Q":
            self.call("key", key="q", control=True)
        elif how == "close button":
            self.call("close_window", label="main")
        else:
            raise ValueError(f"no end {how!r}")
        status = self.proc.wait(timeout=WAIT)
        return status, time.monotonic() - started

    def quit(self, timeout=None):
        if self.proc.poll() is None:
            try:
                self.call("quit")
            except ShellError:
                pass
            try:
                self.proc.wait(timeout=WAIT if timeout is None else timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._stderr_reader.join(timeout=5)
        return self.proc.returncode


class Checks:
    """Collects failures so one run reports every broken expectation."""

    def __init__(self, name):
        self.name = name
        self.failures = []
        self.count = 0

    def check(self, condition, what):
        self.count += 1
        if not condition:
            self.failures.append(what)
            print(f"FAIL {what}", flush=True)

    def equal(self, actual, expected, what):
        self.check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")

    def finish(self):
        for shell in TestShell.started:
            shell.quit()
            report = shell.sanitizer_report()
            self.check(not report, f"no sanitizer report from the program:\n{report}")
        passed = self.count - len(self.failures)
        print(f"{self.name}: {passed} passed, {len(self.failures)} failed", flush=True)
        sys.exit(1 if self.failures else 0)
