"""Start-up figures of the real program (not a test): over several runs, the
time from process start to the page's first script, and the memory of the
whole process tree (UI, web and network processes) once the page has loaded.
Run it through bench/startup-bench.sh (virtual display, private session bus)."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell  # noqa: E402
from process_memory import children_of, memory_of  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))


def one_run():
    started = time.time()
    shell = TestShell()
    try:
        shell.wait_loaded()
        # The injected command channel is the first script the page runs; its
        # document's navigation began at timeOrigin, and it ran once the page
        # was parsed up to it: responseEnd is the latest bound before it.
        first_script = shell.eval(
            "const n = performance.getEntriesByType('navigation')[0];"
            " return performance.timeOrigin + (n ? n.responseEnd : 0);")
        time.sleep(1.0)  # let the page settle before reading memory
        pss, rss, names = memory_of(children_of(shell.proc.pid))
        return (first_script / 1000.0 - started) * 1000.0, pss, rss, names
    finally:
        shell.quit()


def main():
    times, psss, rsss = [], [], []
    names = []
    for i in range(RUNS):
        ms, pss, rss, names = one_run()
        times.append(ms)
        psss.append(pss)
        rsss.append(rss)
        print(f"run {i + 1}: first page script after {ms:.0f} ms; tree PSS {pss / 1024:.0f} MiB,"
              f" RSS {rss / 1024:.0f} MiB", flush=True)
    print(f"processes measured: {', '.join(names)}")
    print(f"median over {RUNS} runs: start to first page script {statistics.median(times):.0f} ms"
          f" (min {min(times):.0f}, max {max(times):.0f}); process tree PSS {statistics.median(psss) / 1024:.0f} MiB,"
          f" RSS {statistics.median(rsss) / 1024:.0f} MiB")


main()
