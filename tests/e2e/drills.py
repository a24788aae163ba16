"""What the fault drills share: the faults themselves, driven from the harness
so that each lands at a chosen step and never by timing luck.

- A gate in the page: the page's command function wrapped so that one chosen
  command is held before it goes to the native side, until the harness has
  put its fault in place (the service gone, a process killed) and lets it go.
- The service gone: the stand-in refuses connections (`refuse_connections`),
  never answers (a scripted pause longer than the client's limit) or cuts a
  body half-way (a scripted drop).
- A kill: every process of the program's tree stopped (SIGSTOP), then each one
  killed (SIGKILL), so that no part of it (the web and network processes
  included) writes anything more once the kill has begun.
- A small disk: a tmpfs mounted over the program's data folder, filled by a
  ballast file, emptied again by removing it."""

import ctypes
import json
import os
import signal
import subprocess
import time

from harness import WAIT, ShellError, control, descendants

CLONE_NEWNS = 0x00020000

# The page's command function with a gate in front of it; kept as 'invoke'.
# `t.get('gate')` is armed with a matcher: the next call it matches waits (its
# arguments are not even looked at by the native side yet) until released.
GATED_INVOKE = """
const gate = t.keep('gate', {armed: null, held: null, release: null});
const invoke = t.keep('invoke', (command, args) => {
  const armed = gate.armed;
  const input = (args && args.input) || {};
  if (armed && command === armed.command && (!armed.path || String(input.path || '').endsWith(armed.path))
      && (!armed.method || input.method === armed.method) && (!armed.operation || args.operation === armed.operation)) {
    gate.armed = null;
    return new Promise((resolve) => { gate.held = command; gate.release = resolve; })
      .then(() => window.__ZORVIK__.invoke(command, args));
  }
  return window.__ZORVIK__.invoke(command, args);
});
"""


def arm_gate(shell, command, path=None, method=None, operation=None):
    """The next `command` call matching (path suffix, method, files operation) will wait."""
    outcome = shell.run("const g = t.get('gate'); g.held = null; g.release = null; g.armed = v.armed; return true;",
                        armed={"command": command, "path": path, "method": method, "operation": operation})
    if not outcome.get("ok"):
        raise ShellError(f"the gate cannot be armed: {outcome}")


def wait_held(shell, timeout=30):
    shell.wait_for("return window.__ZORVIK_TEST__.run(async (m, t) => t.get('gate').held !== null)"
                   ".then((o) => o.ok && o.value);", timeout=timeout)


def release_gate(shell):
    outcome = shell.run("const g = t.get('gate'); const go = g.release; g.release = null; g.held = null;"
                        " if (go) go(); return !!go;")
    if outcome != {"ok": True, "value": True}:
        raise ShellError(f"nothing was held at the gate: {outcome}")


def refuse_connections(refuse):
    """The stand-in's service socket closed (connections refused) or listening again."""
    control("POST", "/connections", {"refuse": refuse})


def requests_to(method, suffix):
    return [r for r in control("GET", "/log")["requests"] if r["method"] == method and r["path"].endswith(suffix)]


def kill_program(shell):
    """Kills the program and every process under it at once; waits until the program is gone
    and answers how many processes were killed."""
    return kill_tree(shell.proc)


def kill_tree(proc):
    """kill_program for a process started here (a subprocess.Popen). Every process of the tree
    is stopped first (SIGSTOP, again for any started meanwhile), and only then is each one
    killed: killed one by one, a process still running between two kills, WebKit's network
    process say, could put pending writes on disk after the program itself was gone."""
    pids = []
    while True:
        started = [pid for pid in descendants(proc.pid) if pid not in pids]
        if not started:
            break
        for pid in started:
            _signal(pid, signal.SIGSTOP)
        pids.extend(started)
    # The program last: its end may wake the stopped processes of its group (SIGCONT) before
    # their own kill.
    for pid in reversed(pids):
        _signal(pid, signal.SIGKILL)
    proc.wait(timeout=WAIT)
    # The web and network processes are reaped by nobody once their parent is gone: wait
    # until each has left the process table or is a zombie.
    deadline = time.monotonic() + WAIT
    for pid in pids[1:]:
        while time.monotonic() < deadline and _alive(pid):
            time.sleep(0.02)
    return len(pids)


def _signal(pid, number):
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def holds_open(pid, path):
    """True when the process `pid` or one below it has the file `path` open."""
    for each in descendants(pid):
        try:
            for fd in os.listdir(f"/proc/{each}/fd"):
                if os.readlink(f"/proc/{each}/fd/{fd}") == path:
                    return True
        except OSError:
            continue
    return False


def files_holding(root, texts):
    """Files under ROOT that hold one of TEXTS in UTF-8 or UTF-16 (either byte order)."""
    needles = [encoded for text in texts for encoded in
               (text.encode("utf-8"), text.encode("utf-16-le"), text.encode("utf-16-be"))]
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as stream:
                    content = stream.read()
            except OSError:
                continue
            if any(needle in content for needle in needles):
                found.append(os.path.relpath(path, root))
    return found


class SmallDisk:
    """A tmpfs of `size_mb` over `folder` (inside the scenario's private mount namespace:
    run-e2e.sh under tools/with-stand-in.sh, or `private_mounts()`)."""

    def __init__(self, folder, size_mb):
        self.folder = folder
        os.makedirs(folder, mode=0o700, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mb}m,mode=0700", "tmpfs", folder], check=True)
        self.ballast = os.path.join(folder, "ballast")

    def fill(self):
        """Writes the ballast until the disk is full; answers the bytes left (0 on a tmpfs)."""
        chunk = b"\0" * (1 << 20)
        with open(self.ballast, "ab", buffering=0) as stream:
            while True:
                try:
                    stream.write(chunk)
                except OSError:
                    break
            # The last pieces, down to the byte.
            for size in (65536, 4096, 512, 1):
                while True:
                    try:
                        if stream.write(b"\0" * size) != size:
                            break
                    except OSError:
                        break
        return self.free()

    def make_room(self):
        os.remove(self.ballast)

    def free(self):
        stats = os.statvfs(self.folder)
        return stats.f_bavail * stats.f_frsize

    def unmount(self):
        subprocess.run(["umount", "-l", self.folder], check=False)


def private_mounts():
    """Moves this scenario into a mount namespace of its own (when it is not in one already),
    so that its small disks never show in the machine's mount table."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)


def dump(value):
    return json.dumps(value, ensure_ascii=False)[:2000]
