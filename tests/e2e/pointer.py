"""A person's hands on the production program: what the windows show is read
through the accessibility bus (AT-SPI, Debian's gir1.2-atspi-2.0 over
python3-gi), and the pointer and keys are real X input events sent by
`xdotool`. The program is started with the accessibility bridge on (the
end-to-end runs switch it off for every other scenario)."""

import os
import subprocess
import sys
import time

from harness import (PRODUCT, SANITIZER_REPORTS, WAIT, ShellError, Unmet, descendants, private_env, wait_until,
                     move_pointer, web_processes, xdotool)

# Debian's python3-gi lives in the system's own package folder, which another Python on PATH
# does not look in.
if "/usr/lib/python3/dist-packages" not in sys.path:
    sys.path.append("/usr/lib/python3/dist-packages")
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def accessible_env(home, extra=None):
    env = private_env(home)
    for name in ("NO_AT_BRIDGE", "GTK_A11Y"):
        env.pop(name, None)
    env.update(extra or {})
    return env


class Node:
    """One accessible object: its role, name and box on the screen."""

    def __init__(self, accessible):
        self.accessible = accessible

    @property
    def role(self):
        return self.accessible.get_role_name()

    @property
    def name(self):
        return self.accessible.get_name() or ""

    def box(self):
        extents = self.accessible.get_extents(Atspi.CoordType.SCREEN)
        return extents.x, extents.y, extents.width, extents.height

    def showing(self):
        states = self.accessible.get_state_set()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)

    def enabled(self):
        return self.accessible.get_state_set().contains(Atspi.StateType.ENABLED)

    def checked(self):
        return self.accessible.get_state_set().contains(Atspi.StateType.CHECKED)

    def text(self):
        """Its text and its descendants' names and texts, joined."""
        parts = []

        def collect(accessible, depth):
            name = accessible.get_name()
            if name:
                parts.append(name)
            text = accessible.get_text_iface() if hasattr(accessible, "get_text_iface") else None
            if text is not None:
                parts.append(Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text)))
            for i in range(accessible.get_child_count() if depth < 30 else 0):
                child = accessible.get_child_at_index(i)
                if child is not None:
                    collect(child, depth + 1)
        collect(self.accessible, 0)
        return "\n".join(parts)

    def find_all(self, role=None, name=None, contains=None, depth=60):
        found = []

        def visit(accessible, level):
            try:
                node_role = accessible.get_role_name()
                node_name = accessible.get_name() or ""
            except gi.repository.GLib.Error:
                return
            if ((role is None or node_role == role) and (name is None or node_name == name)
                    and (contains is None or contains in node_name)):
                found.append(Node(accessible))
            if level < depth:
                for i in range(accessible.get_child_count()):
                    child = accessible.get_child_at_index(i)
                    if child is not None:
                        visit(child, level + 1)
        visit(self.accessible, 0)
        return found


class Program:
    """The production program on HOME, started with the accessibility bridge on."""

    def __init__(self, home, env=None):
        self.home = home
        self.stderr_path = os.path.join(home, f"zorvik-{time.monotonic_ns()}.err")
        self._stderr = open(self.stderr_path, "w")
        self.proc = subprocess.Popen([PRODUCT], env=accessible_env(home, env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr)

    @classmethod
    def attached(cls, home, process):
        """The production program on HOME started by someone else (a terminal's job, started
        with the accessibility bridge on): PROCESS answers its pid and poll(), as
        terminal.Adopted does. What it writes goes where its starter sent it."""
        program = cls.__new__(cls)
        program.home = home
        program.stderr_path = os.devnull
        program._stderr = open(os.devnull, "w")
        program.proc = process
        return program

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def sanitizer_report(self):
        """The sanitizer report the program wrote (a sanitized build's); empty when none."""
        text = self.stderr()
        starts = [text.find(marker) for marker in SANITIZER_REPORTS if marker in text]
        return text[min(starts):][:4000] if starts else ""

    def application(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.proc.pid:
                    return Node(app)
            except gi.repository.GLib.Error:
                continue
        return None

    def alive(self):
        if self.proc.poll() is not None:
            raise ShellError(f"the program ended (status {self.proc.returncode}): {self.stderr()[-2000:]}")

    def find(self, role=None, name=None, contains=None, window=None):
        """The showing objects of the program (of its window titled WINDOW when given)."""
        self.alive()
        app = self.application()
        if app is None:
            return []
        roots = [Node(app.accessible.get_child_at_index(i)) for i in range(app.accessible.get_child_count())]
        roots = [r for r in roots if r.accessible is not None and (window is None or r.name == window)]
        found = []
        try:
            for root in roots:
                found.extend(n for n in root.find_all(role, name, contains) if n.showing())
        except gi.repository.GLib.Error as error:
            # An object that went while it was looked at (a window closing, a page redrawn).
            raise ShellError(f"the accessible tree changed: {error}") from None
        return found

    def shown(self):
        """What the program's windows show, one "role 'name'" a line: said when a step fails."""
        try:
            return "\n".join(f"{n.role} {n.name[:60]!r}" for n in self.find() if n.name)
        except (ShellError, gi.repository.GLib.Error) as error:
            return f"({error})"

    def wait_for(self, what, role=None, name=None, contains=None, window=None, timeout=None):
        def probe():
            nodes = self.find(role, name, contains, window)
            return nodes or Unmet(f"no {role} {name or contains!r} showing")
        return wait_until(probe, what, timeout=timeout, interval=0.1)[0]

    def click(self, role, name, window=None, what=None):
        """Moves the pointer onto the showing, enabled control and presses it, as a person does."""
        def probe():
            try:
                nodes = [n for n in self.find(role, name, window=window) if n.enabled() and n.box()[2] > 0]
            except gi.repository.GLib.Error as error:
                raise ShellError(f"the accessible tree changed: {error}") from None
            return nodes or Unmet(f"no enabled {role} {name!r}")
        node = wait_until(probe, what or f"the {role} {name!r} to be there", interval=0.1)[0]
        x, y, w, h = node.box()
        move_pointer(x + w // 2, y + h // 2)
        time.sleep(0.05)
        xdotool("click", "1")
        return node

    def scroll_to(self, role, name, over, what=None, up=False):
        """Turns the wheel (down, or UP) with the pointer over OVER (a Node) until the control shows."""
        x, y, w, h = over.box()
        move_pointer(x + w // 2, y + min(h // 2, 200))

        def probe():
            try:
                nodes = [n for n in self.find(role, name) if n.enabled() and n.box()[2] > 0]
            except gi.repository.GLib.Error as error:
                raise ShellError(f"the accessible tree changed: {error}") from None
            if not nodes:
                xdotool("click", "--repeat", "3", "4" if up else "5")
            return nodes or Unmet(f"no enabled {role} {name!r} after turning the wheel")
        return wait_until(probe, what or f"the {role} {name!r} to come into view", interval=0.2)[0]

    def key(self, keys):
        xdotool("key", "--clearmodifiers", keys)

    def window_id(self):
        """The X window of the program's main window."""
        ids = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                                                 "--name", "^ZORVIK$"], capture_output=True, text=True).stdout.split(),
                         "the program's window")
        return ids[0]

    def page(self):
        """The page's box on the screen."""
        return self.find("document web", "ZORVIK")[0].box()

    def frame_size(self):
        return self.find("frame", "ZORVIK")[0].box()[2:]

    def resize(self, outer, inner):
        """Sizes the main window to OUTER (width, height) and waits for its page to be drawn at
        INNER. The window's frame adds its shadow around the page; the smallest window holds
        the page at its minimum size, 360 x 520."""
        xdotool("windowsize", "--sync", self.window_id(), *outer)
        wait_until(lambda: self.page()[2:] == tuple(inner) or Unmet(f"the page at {self.page()[2:]}"),
                   f"the page drawn at {inner[0]} x {inner[1]}")

    def web_processes(self):
        return web_processes(self.proc.pid)

    def wait_end(self, timeout=None):
        try:
            return self.proc.wait(timeout=WAIT if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise ShellError("the program did not end") from None
        finally:
            self._stderr.close()

    def kill(self):
        if self.proc.poll() is None:
            for pid in reversed(descendants(self.proc.pid)):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            self.proc.wait()
        self._stderr.close()


def screenshot(path):
    """The whole screen as a PNG file, as the person sees it."""
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    root = Gdk.get_default_root_window()
    picture = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    picture.savev(path, "png", [], [])


def keys_over(pid, keys):
    """Presses KEYS (xdotool's names, e.g. "x" or "ctrl+q") as real key presses over the window
    titled ZORVIK of process PID: the pointer goes over the window first, since on the virtual
    display, with no window manager, the keys go to the window under the pointer."""
    window = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                                                "^ZORVIK$"], capture_output=True, text=True).stdout.split(),
                        "the program's window")[0]
    # Not --sync: that waits for the pointer to move, which it never does when it is there already.
    # The move has reached the display by the time xdotool ends, before the keys are sent.
    xdotool("mousemove", "--window", window, 200, 200)
    xdotool("key", "--clearmodifiers", keys)
