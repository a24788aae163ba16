"""Typing while a long PDF is added, in the real program (not a test), with 200
dossiers kept sealed on the device and the first dossier's notes open: the
delay from each real key press (XTest, as xdotool sends it) to the frame that
shows its character (median, 95th percentile, longest) and the longest
stretch the page's main thread was busy without a break (the longest gap of a
timer chain: no task of the page was longer), while the 600-page dense PDF of
tests/e2e/dense_pdf.py is being added (from its pick until the dossier says
it was added) and, in the same run, at rest; their ratios; the longest task
once it was added, while the dossier lists it and draws its first page; and
the time to add that PDF with no typing. Given a second build
(BASE), each run is made with both programs one after the other and the
figures are printed side by side with their ratio. Run it through
bench/keys-while-adding-bench.sh."""

import base64
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402
from dense_pdf import dense_pdf  # noqa: E402
from harness import TestShell, start_keyring, wait_until  # noqa: E402
from page_scripts import FOCUS_NOTES  # noqa: E402
from seeding import SEALED, seed_dossiers, stored_note  # noqa: E402

RUNS = int(os.environ.get("RUNS", "3"))
REST_KEYS = int(os.environ.get("REST_KEYS", "40"))
INTERVAL = float(os.environ.get("KEY_INTERVAL_MS", "100")) / 1000
DOSSIERS = 200
LETTERS = "abcdefghijklmnopqrstuvwxyz"

# In the page: every input event of the notes with the end of the frame that
# shows it (the first frame after it, once drawn: a message posted from that
# frame's callback runs after the frame), and every gap of a timer chain longer
# than a timer's own (the main thread busy in between). Times are the page's,
# as milliseconds since the epoch.
WATCH = FOCUS_NOTES + """
const probe = window.__keysProbe = {frames: [], gaps: [], marks: {}};
const wall = () => performance.timeOrigin + performance.now();
field.addEventListener('input', () => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => probe.frames.push(wall());
  channel.port2.postMessage(0);
}));
let last = wall();
const beat = () => {
  const now = wall();
  if (now - last > 8) probe.gaps.push([last, now - last]);
  last = now;
  setTimeout(beat, 0);
};
setTimeout(beat, 0);
return document.activeElement === field;
"""

# The PDF's bytes kept in the page, ahead of the pick: their decoding is the bench's work, not
# the addition's.
KEEP = "t.keep('pdf', Uint8Array.from(atob(v.pdf), (c) => c.charCodeAt(0))); return true;"

# What opening the picker does before the person has chosen a file, in a build that does anything
# then: the documents' reading readied, and the PDF library the preview draws with loaded.
OPEN_PICKER = """
const store = m.documents.localDocumentStore;
if (typeof store.prepareAdding !== 'function') return false;
store.prepareAdding();
await m.documents.loadPdfLibrary();
return true;
"""

# The PDF put on the dossier's picker, as when the person picks it; answers at once.
PICK = """
const input = document.querySelector('section[aria-label="Documents du dossier"] input[type="file"]');
if (!input || input.disabled) return false;
const files = new DataTransfer();
files.items.add(new File([t.get('pdf')], v.name, {type: 'application/pdf'}));
input.files = files.files;
window.__keysProbe.marks.picked = performance.timeOrigin + performance.now();
input.dispatchEvent(new Event('change', {bubbles: true}));
return true;
"""

# Once the dossier says the addition is over: when it said so, and whether it was added.
ADDED = """
const status = document.querySelector('section[aria-label="Documents du dossier"] [role=status]')?.textContent ?? '';
const marks = window.__keysProbe.marks;
if (!status.startsWith('Ajout de') && status !== '' && marks.added === undefined) {
  marks.added = performance.timeOrigin + performance.now();
  marks.status = status;
}
return marks.added === undefined ? null : marks;
"""

PROBE = "return {frames: window.__keysProbe.frames.length};"
TAKE = "const p = window.__keysProbe; const out = {frames: p.frames, gaps: p.gaps}; p.frames = []; p.gaps = []; return out;"


class Keyboard:
    """Real key presses through the X server's XTest extension, on the display's own connection."""

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no display")
        self.codes = {c: self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(c.encode())) for c in LETTERS}

    def press(self, character):
        """Presses and releases the key; answers the wall time (ms) the press went to the server."""
        code = self.codes[character]
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x11.XSync(self.display, 0)
        sent = time.time() * 1000
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return sent


def over_window(pid):
    """The pointer over the program's window: with no window manager, keys go to the window under it."""
    window = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                                                "^ZORVIK$"], capture_output=True, text=True).stdout.split(),
                        "the program's window")[0]
    subprocess.run(["xdotool", "mousemove", "--window", window, "200", "200"], check=True)


def type_keys(keyboard, stop, sent, count=None):
    """Presses a letter every INTERVAL until STOP is set (or COUNT were pressed), noting each press."""
    began = time.monotonic()
    while not stop.is_set() and (count is None or len(sent) < count):
        delay = began + len(sent) * INTERVAL - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        sent.append(keyboard.press(LETTERS[len(sent) % len(LETTERS)]))


def delays(sent, frames):
    """Each key's delay to its frame, in order; keys whose character never showed have none (the
    notes gave way to the added document)."""
    return [frame - press for press, frame in zip(sent, frames)]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def keep(shell, mark):
    """A new dense PDF (other bytes for each MARK) kept in the page."""
    pdf = base64.b64encode(dense_pdf(mark=mark)).decode()
    if shell.run(KEEP, timeout=120, pdf=pdf).get("value") is not True:
        raise RuntimeError("the PDF could not be kept in the page")


def one_run(keyboard, run):
    home = tempfile.mkdtemp(prefix="zorvik-bench-keys-")
    try:
        seeded, status = seed_dossiers(home, DOSSIERS, repeat=40)
        if seeded.get("value") != SEALED or status != 0:
            raise RuntimeError(f"seeding failed: {seeded}")
        shell = TestShell(home=home)
        try:
            stored_note(shell, DOSSIERS)
            shell.wait_for("return document.querySelector('button[aria-label=\"Ajouter des documents\"]')?.disabled"
                           " === false")
            if shell.run(WATCH).get("value") is not True:
                raise RuntimeError("the notes did not take the focus")
            over_window(shell.proc.pid)
            time.sleep(1.0)  # the page settles after opening the notes
            shell.eval(TAKE)

            # At rest.
            sent = []
            type_keys(keyboard, threading.Event(), sent, REST_KEYS)
            wait_until(lambda: shell.eval(PROBE)["frames"] >= len(sent), "every key typed at rest shown")
            rest = shell.eval(TAKE)
            rest_delays = delays(sent, rest["frames"])
            rest_gap = max((gap for _, gap in rest["gaps"]), default=0)

            # While the PDF is added: from the pick to the dossier saying it was added.
            keep(shell, f"typing {run}")
            shell.run(OPEN_PICKER)
            time.sleep(1.0)  # the person chooses the file
            shell.eval(TAKE)
            stop, sent = threading.Event(), []
            typist = threading.Thread(target=type_keys, args=(keyboard, stop, sent))
            if shell.run(PICK, name="Bail-annexes.pdf").get("value") is not True:
                raise RuntimeError("the picker is off")
            typist.start()
            marks = wait_until(lambda: shell.eval(ADDED), "the addition to end", timeout=600, interval=0.1)
            stop.set()
            typist.join()
            time.sleep(2.0)  # what the end of the addition draws: the list, the document shown
            adding = shell.eval(TAKE)
            adding_delays = delays([press for press in sent if press < marks["added"]], adding["frames"])
            adding_gap = max((gap for at, gap in adding["gaps"] if at >= marks["picked"] and at < marks["added"]),
                             default=0)
            shown_gap = max((gap for at, gap in adding["gaps"] if at >= marks["added"]), default=0)
            if os.environ.get("SHOW_TASKS"):
                print(f"run {run + 1}: added {marks['added'] - marks['picked']:.0f} ms after the pick; tasks over 30 ms"
                      " (ms from the pick: length): " + ", ".join(f"{at - marks['picked']:.0f}: {gap:.0f}"
                                                            for at, gap in adding["gaps"] if gap > 30), flush=True)
                print("  keys over 50 ms (ms from the pick: delay): " + ", ".join(
                    f"{press - marks['picked']:.0f}: {delay:.0f}" for press, delay in zip(sent, adding_delays) if delay > 50),
                    flush=True)

            # The time to add another such PDF, nothing typed meanwhile.
            keep(shell, f"timed {run}")
            shell.run(OPEN_PICKER)
            time.sleep(1.0)
            shell.eval("window.__keysProbe.marks = {}; return true;")
            if shell.run(PICK, name="Bail-annexes-2.pdf").get("value") is not True:
                raise RuntimeError("the picker is off for the second PDF")
            timed = wait_until(lambda: shell.eval(ADDED), "the second addition to end", timeout=600, interval=0.1)
        finally:
            shell.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return {
        "rest": rest_delays, "rest_gap": rest_gap,
        "adding": adding_delays, "adding_gap": adding_gap, "shown_gap": shown_gap, "typed": len(sent),
        "add_ms": timed["added"] - timed["picked"], "status": timed["status"],
    }


def summary(results):
    rest = [d for r in results for d in r["rest"]]
    adding = [d for r in results for d in r["adding"]]
    return {
        "rest": (statistics.median(rest), percentile(rest, 0.95), max(rest)),
        "adding": (statistics.median(adding), percentile(adding, 0.95), max(adding)),
        "rest_gap": max(r["rest_gap"] for r in results),
        "adding_gap": max(r["adding_gap"] for r in results),
        "shown_gap": max(r["shown_gap"] for r in results),
        "add_ms": statistics.median(r["add_ms"] for r in results),
        "keys": (len(rest), len(adding), sum(r["typed"] for r in results)),
        "status": results[-1]["status"],
    }


def print_build(name, s):
    (rm, rp, rx), (am, ap, ax) = s["rest"], s["adding"]
    rest_keys, adding_keys, typed = s["keys"]
    print(f"{name}: key to frame, ms   {'median':>7} {'p95':>7} {'longest':>8}   longest task")
    print(f"  at rest ({rest_keys} keys)        {rm:7.0f} {rp:7.0f} {rx:8.0f}   {s['rest_gap']:7.0f} ms")
    print(f"  adding ({adding_keys} of {typed} keys)  {am:7.0f} {ap:7.0f} {ax:8.0f}   {s['adding_gap']:7.0f} ms")
    print(f"  ratio adding / rest     {am / rm:7.2f} {ap / rp:7.2f} {ax / rx:8.2f}   {s['adding_gap'] / max(s['rest_gap'], 1):7.2f}")
    print(f"  longest task once added, while the dossier lists the PDF and draws its first page: {s['shown_gap']:.0f} ms")
    print(f"  time to add the PDF, nothing typed: {s['add_ms']:.0f} ms (median; the dossier then said"
          f" {s['status']!r})")


def main():
    keyring = tempfile.mkdtemp(prefix="zorvik-bench-keyring-")
    try:
        start_keyring(keyring)
        keyboard = Keyboard()
        builds = [("this build", harness.TEST_SHELL)]
        if os.environ.get("ZORVIK_BASE_TEST_SHELL"):
            builds.insert(0, ("base build", os.environ["ZORVIK_BASE_TEST_SHELL"]))
        results = {name: [] for name, _ in builds}
        for run in range(RUNS):
            for name, shell in builds:
                harness.TEST_SHELL = shell
                results[name].append(one_run(keyboard, run))
        print(f"typing into a dossier's notes, one real key press every {INTERVAL * 1000:.0f} ms, 200 dossiers kept"
              f" sealed on the device, while a PDF of 600 dense pages is added and at rest; {RUNS} runs"
              " (longest task: the longest gap of a timer chain on the page's main thread)")
        summaries = {name: summary(results[name]) for name in results}
        for name in results:
            print_build(name, summaries[name])
        if len(builds) == 2:
            base, this = summaries["base build"], summaries["this build"]
            print(f"this / base: time to add {this['add_ms'] / base['add_ms']:.2f}, key to frame while adding"
                  f" p95 {this['adding'][1] / base['adding'][1]:.2f}, longest task while adding"
                  f" {this['adding_gap'] / base['adding_gap']:.2f}, once added {this['shown_gap'] / base['shown_gap']:.2f}")
    finally:
        shutil.rmtree(keyring, ignore_errors=True)


main()
