"""Typing in a dossier's notes in the real program (not a test): the page's
CPU time per typed character and the delay from a key to the stored copy that
holds it, with 200 dossiers of a few kilobytes of notes kept sealed on the
device, beside the same typing with one such dossier. The keys are real key
presses on the window; the stored copies are the sealed workspace texts the
page writes, opened afterwards with the page's own key to see which keys each
one holds. Run it through bench/typing-bench.sh."""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell, descendants, start_keyring  # noqa: E402
from page_scripts import SHOW_NOTES  # noqa: E402

KEYS = int(os.environ.get("KEYS", "60"))
INTERVAL = float(os.environ.get("KEY_INTERVAL_MS", "100")) / 1000
NOTES_CHARACTERS = 3000
PHRASE = "le bailleur doit restituer le depot de garantie dans le mois "

# Stored through the protected storage the page opened at start, as the page
# itself stores the workspace: `dossiers` dossiers with notes of a few KB each.
SEED = """
const words = ['contrat', 'bail', 'préavis', 'loyer', 'article', 'résiliation', 'partie', 'clause', 'délai', 'écrit'];
const notes = (seed) => {
  let x = seed, text = '';
  while (text.length < v.notes) { x = (x * 1103515245 + 12345) % 2147483648; text += words[x % words.length] + ((x >> 8) % 12 === 0 ? '.\\n' : ' '); }
  return text.slice(0, v.notes);
};
const dossiers = Array.from({ length: v.dossiers }, (_, i) => ({
  id: crypto.randomUUID(), title: `Dossier ${i + 1}`, notes: notes(i + 1), preparation: null,
  updatedAt: new Date().toISOString(), category: 'client', related: 'Jean Dupont', reference: `RG 25/${1000 + i}`,
}));
const store = new m.workspace.LocalWorkspaceStore(m.protection.workspaceStorage(m.workspace.pageLocalStorage()),
  m.workspace.workspaceLock(m.workspace.pageLocks()));
const written = await store.write({ ...m.workspace.defaultWorkspace(), version: 2, dossiers });
localStorage.setItem('zorvik.profile.v1', 'lawyer');
return { written, protection: store.protection, bytes: localStorage.getItem('zorvik.workspace.encrypted.v1').length };
"""

# The first dossier's notes open; every key press and every write of the
# sealed workspace is noted with its time.
WATCH = SHOW_NOTES + """
const seen = window.__typingBench = { keys: [], writes: [], start: field.value.length };
window.addEventListener('keydown', () => seen.keys.push(performance.now()), true);
const setItem = Storage.prototype.setItem;
Storage.prototype.setItem = function (key, value) {
  if (key === 'zorvik.workspace.encrypted.v1') seen.writes.push([performance.now(), value]);
  return setItem.call(this, key, value);
};
return true;
"""

# The caret at the end of the notes. The field has the focus only while keys
# are typed: its blinking caret, which does not blink while one types, costs
# CPU of its own that is not the typing's.
FOCUS = """
const field = document.querySelector('.zv-notes');
field.focus();
field.setSelectionRange(field.value.length, field.value.length);
return document.activeElement === field;
"""
BLUR_WHEN_TYPED = """
const field = document.querySelector('.zv-notes');
if (field.value.length - window.__typingBench.start !== v.keys) return false;
field.blur();
return true;
"""

# Waits until no write came for 1.5 s (longer than one write takes), then
# answers whether the latest stored copy holds all the typed keys.
STORED_ALL = """
const seen = window.__typingBench;
const quiet = () => seen.writes.length > 0 && performance.now() - seen.writes[seen.writes.length - 1][0] > 1500;
while (!quiet()) await new Promise((r) => setTimeout(r, 100));
const record = JSON.parse(await m.protection.openText(m.protection.protectedKey(), seen.writes[seen.writes.length - 1][1]));
return record.dossiers[0].notes.length - seen.start === v.keys;
"""

# How many typed characters each stored copy holds, opened with the page's key.
READ_BACK = """
const seen = window.__typingBench;
const key = m.protection.protectedKey();
const held = [];
for (const [at, sealed] of seen.writes) {
  const record = JSON.parse(await m.protection.openText(key, sealed));
  held.push([at, record.dossiers[0].notes.length - seen.start]);
}
const typed = document.querySelector('.zv-notes').value.length - seen.start;
return { keys: seen.keys, held, typed };
"""


def cpu_seconds(pid):
    """User and system CPU time of the process and everything below it (the UI, web and network processes)."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for each in descendants(pid):
        try:
            with open(f"/proc/{each}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
    return total / ticks


def key_name(character):
    return "space" if character == " " else character


def one_setting(dossiers):
    home = tempfile.mkdtemp(prefix=f"zorvik-bench-typing-{dossiers}-")
    seed = TestShell(home=home)
    try:
        seed.page_started()
        answer = seed.run(SEED, timeout=120, dossiers=dossiers, notes=NOTES_CHARACTERS)
        if not answer["ok"] or not answer["value"]["written"]:
            raise RuntimeError(f"seeding failed: {answer}")
        sealed_bytes = answer["value"]["bytes"]
    finally:
        seed.quit()

    shell = TestShell(home=home)
    try:
        started = shell.page_started()
        if started["protectedStorage"] is not True:
            raise RuntimeError(f"the protected storage did not open: {started}")
        shell.wait_for("return document.querySelectorAll('.sidebar__dossier').length === %d"
                       " && !!document.querySelector('.zv-item');" % dossiers, timeout=60)
        if shell.run(WATCH)["value"] is not True:
            raise RuntimeError("the notes did not open")
        # Opening the notes keeps the page busy for a few seconds; the idle
        # rate is measured once it has settled.
        deadline = time.monotonic() + 60
        while True:
            idle_from, idle_cpu = time.monotonic(), cpu_seconds(shell.proc.pid)
            time.sleep(2.0)
            idle_rate = (cpu_seconds(shell.proc.pid) - idle_cpu) / (time.monotonic() - idle_from)
            if idle_rate < 0.05 or time.monotonic() > deadline:
                break

        text = (PHRASE * (KEYS // len(PHRASE) + 1))[:KEYS]
        if shell.run(FOCUS)["value"] is not True:
            raise RuntimeError("the notes field did not take the focus")
        began, cpu_before = time.monotonic(), cpu_seconds(shell.proc.pid)
        for index, character in enumerate(text):
            delay = began + index * INTERVAL - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            shell.call("key", key=key_name(character))
        deadline = time.monotonic() + 30
        while shell.run(BLUR_WHEN_TYPED, keys=KEYS)["value"] is not True:
            if time.monotonic() > deadline:
                raise RuntimeError("the keys did not all reach the notes")
            time.sleep(0.02)
        # Until the stored copy holds every key: once no write came for a while,
        # the latest copy is opened to see whether it does.
        deadline = time.monotonic() + 300
        while shell.run(STORED_ALL, timeout=120, keys=KEYS)["value"] is not True:
            if time.monotonic() > deadline:
                raise RuntimeError("the stored copy never held every key")
        elapsed = time.monotonic() - began
        cpu = cpu_seconds(shell.proc.pid) - cpu_before - idle_rate * elapsed

        answer = shell.run(READ_BACK, timeout=300)
        if not answer["ok"]:
            raise RuntimeError(answer)
        seen = answer["value"]
    finally:
        shell.quit()
        shutil.rmtree(home, ignore_errors=True)

    keys, held = seen["keys"], seen["held"]
    if seen["typed"] != KEYS or len(keys) < KEYS or not held or held[-1][1] < KEYS:
        raise RuntimeError(f"typed {seen['typed']} of {KEYS}, {len(keys)} key events, last copy {held[-1:] }")
    delays = []
    for number, pressed in enumerate(keys[:KEYS], start=1):
        stored = next(at for at, count in held if count >= number)
        delays.append(stored - pressed)
    return {
        "dossiers": dossiers,
        "sealed_kib": sealed_bytes / 1024,
        "cpu_ms_per_key": cpu * 1000 / KEYS,
        "idle_ms_per_s": idle_rate * 1000,
        "delay_median": statistics.median(delays),
        "delay_p90": sorted(delays)[int(0.9 * (len(delays) - 1))],
        "delay_max": max(delays),
        "writes": len(held),
        "last_key": delays[-1],
    }


def main():
    keyring = tempfile.mkdtemp(prefix="zorvik-bench-keyring-")
    try:
        start_keyring(keyring)
        figures()
    finally:
        shutil.rmtree(keyring, ignore_errors=True)


def figures():
    many = one_setting(200)
    one = one_setting(1)
    print(f"typing {KEYS} characters into a dossier's notes, one key every {INTERVAL * 1000:.0f} ms, real key presses;"
          f" workspace kept sealed on the device")
    print(f"{'dossiers':>8} {'sealed':>9} {'CPU/key':>9} {'key to stored: median':>22} {'p90':>7} {'max':>7}"
          f" {'writes':>6} {'last key':>8} {'idle CPU':>9}")
    for f in (many, one):
        print(f"{f['dossiers']:8d} {f['sealed_kib']:6.0f}KiB {f['cpu_ms_per_key']:7.1f}ms {f['delay_median']:20.0f}ms"
              f" {f['delay_p90']:5.0f}ms {f['delay_max']:5.0f}ms {f['writes']:6d} {f['last_key']:6.0f}ms {f['idle_ms_per_s']:5.0f}ms/s")
    print(f"ratio 200 dossiers / 1 dossier: CPU per key {many['cpu_ms_per_key'] / one['cpu_ms_per_key']:.2f},"
          f" key to stored (median) {many['delay_median'] / one['delay_median']:.2f}")
    print("(CPU: the program's whole process tree from the first key to the copy holding the last, less its idle rate (idle CPU);"
          " writes: sealed copies stored; last key: its delay to the copy holding it)")


main()
