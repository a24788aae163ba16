"""What the way pages are drawn costs a person on a desktop whose OpenGL is a
software one (the virtual display's llvmpipe), road beside road in one run,
the roads alternating: the time from the program's start to its welcome
drawn (the page's first contentful paint), a PDF page turn in a dossier (the
press on "Page suivante" to the next page drawn), scrolling a long text (the
PDF's text, a frame a step), and the memory of the whole process tree (UI,
web and network processes) with the PDF's text shown. Each road's web
processes are read for the threads that draw through OpenGL: the engine's
GPU painting, its compositor, and Mesa's llvmpipe rasterizers.

The roads: this build's program as it chooses by itself on this display,
beside the engine's GPU road (the engine's own WEBKIT_SKIA_ENABLE_CPU_RENDERING
set to "0" stands, and keeps the views composited through GL); or, given a
second build (OTHER_BUILD, say one of an earlier commit), beside that
build's program as it chooses by itself. That a hardware GL keeps the GPU
road is the choice's unit test (tests/unit_gui/page_painting_test.cpp).
Run it through bench/painting-bench.sh (virtual display, private session bus)."""

import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TEST_SHELL, TestShell, start_keyring, thread_names, web_processes  # noqa: E402
from pdf_dossier import OPEN_DOSSIER, PDF_NAME, store_dossier_with_pdf  # noqa: E402
from process_memory import children_of, memory_of  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
PAGES = 12
LINES = 45
OTHER_BUILD = os.environ.get("OTHER_BUILD", "")

# Threads of a web process that draw through OpenGL (names cut to the kernel's 15 characters).
GL_THREADS = ("SkiaGPUWorker", "eadedCompositor", "llvmpipe-")

FIRST_PAINT = """
while (performance.getEntriesByName('first-contentful-paint').length === 0) await new Promise((r) => setTimeout(r, 20));
return performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime;
"""

# The dossier's PDF shown with its first page drawn.
SHOW_PDF = """
const row = [...document.querySelectorAll('ul[aria-label="Pièces du dossier"] button')].find((b) => b.textContent.includes(v.name));
if (!row) return false;
row.click();
const canvas = document.querySelector('canvas.pdf-preview__page');
return !!canvas && canvas.width > 0 && document.querySelector('.pdf-preview__pages > span')?.textContent === `Page 1 sur ${v.pages}`;
"""

# Turns the pages one by one with the preview's own button; each turn lasts from the press to
# the frame after the next page's first line is on the canvas (its band of pixels changed).
TURN_PAGES = """
const canvas = document.querySelector('canvas.pdf-preview__page');
const context = canvas.getContext('2d');
const frame = () => new Promise((r) => requestAnimationFrame(r));
const band = () => {
  const top = Math.floor(canvas.height * 50 / 792), height = Math.ceil(canvas.height * 35 / 792);
  const data = context.getImageData(0, top, canvas.width, height).data;
  let hash = 0;
  for (let i = 0; i < data.length; i += 4) hash = (hash * 31 + data[i]) | 0;
  return hash;
};
const next = () => [...document.querySelectorAll('.pdf-preview__pages button')].find((b) => b.textContent.includes('Page suivante'));
const turns = [];
for (let page = 2; page <= v.pages; page += 1) {
  await frame(); await frame();
  const before = band();
  const start = performance.now();
  next().click();
  while (band() === before) await frame();
  await frame();
  turns.push(performance.now() - start);
}
return turns;
"""

# Shows the PDF's text and scrolls through it in steps of 80 px, one step a frame: each step
# lasts from the scroll to the next frame. Answers the steps' times.
SCROLL_TEXT = """
const frame = () => new Promise((r) => requestAnimationFrame(r));
const toggle = [...document.querySelectorAll('.zv-actions button')].find((b) => b.textContent.includes('Texte'));
toggle.click();
let text = null;
while (!(text = document.querySelector('.zv-text'))) await frame();
let box = text;
while (box && !(box.scrollHeight > box.clientHeight + 10 && /(auto|scroll)/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
box = box || document.scrollingElement;
box.scrollTop = 0;
await frame(); await frame();
const steps = [];
while (box.scrollTop + box.clientHeight < box.scrollHeight - 1 && steps.length < 400) {
  const start = performance.now();
  box.scrollTop += 80;
  await frame();
  steps.push(performance.now() - start);
}
return steps;
"""


def gl_threads(shell):
    return sorted({name for pid in web_processes(shell.proc.pid) for name in thread_names(pid)
                   if name.startswith(GL_THREADS)})


def welcome(road):
    """Start to welcome drawn, and the threads drawing through GL then."""
    started = time.time()
    shell = TestShell(env=road["env"], program=road["shell"])
    try:
        shell.wait_test_entry()
        painted = shell.run(FIRST_PAINT)["value"]
        return (painted / 1000.0 - started) * 1000.0, gl_threads(shell)
    finally:
        shell.quit()


def in_dossier(home, road):
    """The page turns and the text's scroll steps, the process tree's memory (PSS, RSS in KiB)
    with the text shown, and the threads drawing through GL."""
    shell = TestShell(home=home, env=road["env"], program=road["shell"])
    try:
        shell.wait_loaded()
        shell.page_started()
        shell.wait_for(OPEN_DOSSIER)
        shown = json.dumps({"name": PDF_NAME, "pages": PAGES})
        shell.wait_for("return (async (v) => {%s})(%s);" % (SHOW_PDF, shown))
        turns = shell.run(TURN_PAGES, pages=PAGES)
        if not turns.get("ok"):
            raise RuntimeError(f"the pages could not be turned: {turns}")
        threads = gl_threads(shell)
        steps = shell.run(SCROLL_TEXT)
        if not steps.get("ok") or not steps["value"]:
            raise RuntimeError(f"the text could not be scrolled: {steps}")
        time.sleep(1.0)  # let the page settle before reading memory
        pss, rss, _ = memory_of(children_of(shell.proc.pid))
        return turns["value"], steps["value"], (pss, rss), sorted(set(threads) | set(gl_threads(shell)))
    finally:
        shell.quit()


def roads():
    own = {"env": {}, "shell": TEST_SHELL}
    if OTHER_BUILD:
        other = os.path.join(os.path.abspath(OTHER_BUILD), "tests", "e2e", "zorvik-test-shell")
        return {"this build": own, "other build": dict(own, shell=other)}
    return {"this build": own, "GPU road": {"env": {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "0"}, "shell": TEST_SHELL}}


def median_range(values, unit="ms"):
    return f"{statistics.median(values):.0f} {unit} ({min(values):.0f}-{max(values):.0f})"


def p90(values):
    ordered = sorted(values)
    return ordered[max(0, int(len(ordered) * 0.9) - 1)]


def main():
    os.environ.pop("WEBKIT_SKIA_ENABLE_CPU_RENDERING", None)
    home = tempfile.mkdtemp(prefix="zorvik-bench-painting-")
    start_keyring(home)
    store_dossier_with_pdf(home, pages=PAGES, lines=LINES)
    chosen = roads()
    figures = {name: {"welcome": [], "turns": [], "steps": [], "pss": [], "rss": [], "gl": set()} for name in chosen}
    for run in range(RUNS):
        for name, road in chosen.items():
            f = figures[name]
            ms, threads = welcome(road)
            turns, steps, (pss, rss), more = in_dossier(home, road)
            f["welcome"].append(ms)
            f["turns"].extend(turns)
            f["steps"].extend(steps)
            f["pss"].append(pss / 1024)
            f["rss"].append(rss / 1024)
            f["gl"].update(threads, more)
            print(f"run {run + 1} {name}: welcome drawn after {ms:.0f} ms; page turn median"
                  f" {statistics.median(turns):.0f} ms; scroll step median {statistics.median(steps):.1f} ms;"
                  f" tree {pss / 1024:.0f} MiB PSS", flush=True)
    first, second = list(chosen)
    print(f"\nside by side over {RUNS} runs each ({PAGES - 1} page turns and a {PAGES * LINES}-line text a run),"
          " software GL of the virtual display:")
    print(f"{'':<13}{'welcome drawn':<22}{'page turn (p90)':<20}{'scroll step (p90)':<22}"
          f"{'tree PSS / RSS':<22}threads drawing through GL")
    for name in chosen:
        f = figures[name]
        print(f"{name:<13}{median_range(f['welcome']):<22}"
              f"{statistics.median(f['turns']):.0f} ms ({p90(f['turns']):.0f}){'':<9}"
              f"{statistics.median(f['steps']):.1f} ms ({p90(f['steps']):.1f}){'':<9}"
              f"{statistics.median(f['pss']):.0f} / {statistics.median(f['rss']):.0f} MiB{'':<8}"
              f"{sorted(f['gl']) or 'none'}")
    ratio = {key: statistics.median(figures[first][key]) / statistics.median(figures[second][key])
             for key in ("welcome", "turns", "steps", "pss", "rss")}
    print(f"ratio {first} / {second} (medians): welcome {ratio['welcome']:.2f}, page turn {ratio['turns']:.2f},"
          f" scroll step {ratio['steps']:.2f}, PSS {ratio['pss']:.2f}, RSS {ratio['rss']:.2f}")


main()
