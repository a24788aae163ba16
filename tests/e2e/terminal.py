"""A terminal window as a person has one: a pseudo-terminal whose interactive
bash (with job control) runs what is typed into it as its jobs. Ctrl+C
typed there reaches the foreground job; closing the window closes the
terminal's side, and the kernel hangs the session up: bash sends SIGHUP to
its jobs and exits, and the kernel sends SIGHUP again to the foreground job
as it does. What the terminal shows is read all along (a job writing to a
terminal nobody reads would wait for ever).

A job the closing shell leaves behind has no parent to read how it ended:
`adopt_orphans` makes the scenario's process the one it goes to (a child
subreaper), and `Adopted` reads its status once it is there."""

import ctypes
import os
import pty
import re
import select
import signal
import threading
import time

from harness import WAIT, ShellError, descendants, wait_until

PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this process the one that orphaned descendants are handed to."""
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def process_state(pid):
    """The kernel's one-letter state of process PID ("Z" a zombie), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


class Adopted:
    """A process this scenario did not start itself (a terminal's job): alive while it runs;
    its exit status (negative: the signal that ended it) is known once it is this process's
    child, which a job left behind by its closing shell becomes (see adopt_orphans)."""

    UNKNOWN = "unknown: reaped by its own parent"

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is not None:
            return self.returncode
        try:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.returncode = os.waitstatus_to_exitcode(status)
            return self.returncode
        except ChildProcessError:
            # Not this process's child (yet): still its shell's.
            if process_state(self.pid) is None:
                self.returncode = self.UNKNOWN
            return self.returncode

    def wait(self, timeout=None):
        wait_until(lambda: self.poll() is not None, f"process {self.pid} to end", timeout=timeout, interval=0.01)
        return self.returncode


class Terminal:
    """An interactive bash on a pseudo-terminal of its own, in ENV (and CWD)."""

    def __init__(self, env, cwd=None):
        pid, master = pty.fork()
        if pid == 0:
            try:
                # A terminal window's shell starts with every signal at its default, whatever
                # this process ignores (run in the background, it starts with SIGINT ignored).
                for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE):
                    signal.signal(number, signal.SIG_DFL)
                if cwd:
                    os.chdir(cwd)
                os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
            finally:
                os._exit(127)
        self.shell = pid
        self.master = master
        self._shown = bytearray()
        self._lock = threading.Lock()
        self._closing = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        # Never blocked in a read: a read under way holds the terminal's side open, which
        # closing it must really close.
        master = self.master
        while not self._closing:
            try:
                ready, _, _ = select.select([master], [], [], 0.02)
                data = os.read(master, 65536) if ready else b""
            except OSError:
                return
            with self._lock:
                self._shown += data

    def shown(self):
        """Everything the terminal showed so far, as text."""
        with self._lock:
            return self._shown.decode(errors="replace")

    def type(self, text):
        os.write(self.master, text.encode())

    def run(self, command):
        """Types COMMAND and Enter at the prompt, as a person does."""
        self.type(command + "\n")

    def ctrl_c(self):
        self.type("\x03")

    def job(self, name):
        """The pid of the first process under the shell named NAME: its /proc comm, or the file
        of a script it runs (a script's interpreter takes the process's name); None when none."""
        for pid in descendants(self.shell)[1:]:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    comm = f.read().strip()
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    arguments = f.read().split(b"\0")[:3]
            except OSError:
                continue
            if comm == name or any(os.path.basename(argument.decode(errors="replace")) == name
                                   for argument in arguments[1:]):
                return pid
        return None

    def wait_shown(self, pattern, what, timeout=None):
        """The first match of the regular expression PATTERN in what the terminal shows."""
        return wait_until(lambda: re.search(pattern, self.shown()), what, timeout=timeout)

    def close(self):
        """Closes the terminal's window: its side of the pseudo-terminal goes, the session is
        hung up; the shell is waited for."""
        self._close_master()
        self._reap_shell()

    def _close_master(self):
        self._closing = True
        self._reader.join()
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def _reap_shell(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                done, _ = os.waitpid(self.shell, os.WNOHANG)
            except ChildProcessError:
                return
            if done:
                return
            time.sleep(0.02)
        raise ShellError("the terminal's shell did not end")

    def kill(self):
        """Ends whatever is left of the terminal (after a failed step)."""
        for pid in reversed(descendants(self.shell)):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self._reap_shell()
