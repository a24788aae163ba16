"""What painting pages on the CPU costs a person on a desktop whose OpenGL is
a software one (the virtual display's llvmpipe), beside the GPU painting the
engine would otherwise do there, side by side in one run, alternating the
roads: the time from the program's start to its welcome drawn (the page's
first contentful paint), and a PDF page turn in a dossier (the press on
"Page suivante" to the next page drawn on screen). Each road is checked from
the page's web process: GPU painting runs SkiaGPUWorker threads, CPU painting
none. The program chooses the CPU road by itself on this display; the engine's
own WEBKIT_SKIA_ENABLE_CPU_RENDERING, when already set, stands, which is how
the GPU road is taken here. That a hardware GL keeps the GPU road is the
choice's unit test (tests/unit_gui/page_painting_test.cpp).
Run it through bench/painting-bench.sh (virtual display, private session bus)."""

import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell, start_keyring, thread_names, web_processes  # noqa: E402
from pdf_dossier import OPEN_DOSSIER, PDF_NAME, store_dossier_with_pdf  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
PAGES = 12
ROADS = {"CPU": "1", "GPU": "0"}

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
return !!canvas && canvas.width > 0 && document.querySelector('.pdf-preview__pages span')?.textContent === `Page 1 sur ${v.pages}`;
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
const next = () => [...document.querySelectorAll('.pdf-preview__pages button')].find((b) => b.textContent === 'Page suivante');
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


def gpu_threads(shell):
    return sum(name == "SkiaGPUWorker" for pid in web_processes(shell.proc.pid) for name in thread_names(pid))


def welcome(value):
    """Start to welcome drawn, and the GPU painting threads then; VALUE None leaves the choice
    to the program."""
    started = time.time()
    shell = TestShell(env={} if value is None else {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": value})
    try:
        shell.wait_test_entry()
        painted = shell.run(FIRST_PAINT)["value"]
        return (painted / 1000.0 - started) * 1000.0, gpu_threads(shell)
    finally:
        shell.quit()


def page_turns(home, value):
    shell = TestShell(home=home, env={"WEBKIT_SKIA_ENABLE_CPU_RENDERING": value})
    try:
        shell.wait_loaded()
        shell.page_started()
        shell.wait_for(OPEN_DOSSIER)
        shown = json.dumps({"name": PDF_NAME, "pages": PAGES})
        shell.wait_for("return (async (v) => {%s})(%s);" % (SHOW_PDF, shown))
        turns = shell.run(TURN_PAGES, pages=PAGES)
        if not turns.get("ok"):
            raise RuntimeError(f"the pages could not be turned: {turns}")
        return turns["value"], gpu_threads(shell)
    finally:
        shell.quit()


def main():
    home = tempfile.mkdtemp(prefix="zorvik-bench-painting-")
    start_keyring(home)
    store_dossier_with_pdf(home, pages=PAGES, lines=45)
    welcomes = {road: [] for road in ROADS}
    turns = {road: [] for road in ROADS}
    threads = {road: set() for road in ROADS}
    for run in range(RUNS):
        for road, value in ROADS.items():
            ms, gpu = welcome(value)
            welcomes[road].append(ms)
            threads[road].add(gpu)
            page, gpu = page_turns(home, value)
            turns[road].extend(page)
            threads[road].add(gpu)
            print(f"run {run + 1} {road}: welcome drawn after {ms:.0f} ms; page turns median"
                  f" {statistics.median(page):.0f} ms (max {max(page):.0f})", flush=True)
    os.environ.pop("WEBKIT_SKIA_ENABLE_CPU_RENDERING", None)
    _, gpu = welcome(None)
    print(f"the program's own choice on this display: the {'GPU' if gpu else 'CPU'} road ({gpu} SkiaGPUWorker threads)")
    print(f"\nside by side over {RUNS} runs each ({PAGES - 1} page turns a run), software GL of the virtual display:")
    print(f"{'road':<5}{'welcome drawn (median, min-max)':<36}{'PDF page turn (median, p90)':<32}SkiaGPUWorker threads")
    for road in ROADS:
        w, t = welcomes[road], sorted(turns[road])
        print(f"{road:<5}{statistics.median(w):>6.0f} ms ({min(w):.0f}-{max(w):.0f}){'':<17}"
              f"{statistics.median(t):>6.0f} ms (p90 {t[int(len(t) * 0.9) - 1]:.0f}){'':<12}{sorted(threads[road])}")


main()
