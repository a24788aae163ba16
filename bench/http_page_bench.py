"""Service requests from the page of the real program (the test shell) against
the stand-in service, beside the anchor measured in the same run: an
in-process libcurl client (bench/http_bench.cpp). Not a test: prints figures.
Run it through bench/http-bench.sh (stand-in, virtual display, session bus).

For each answer size, the time from the page's invoke of request_zorvik_app
to its promise settling (the value read by the page), and its ratio to the
anchor's time for the same request. Also the first service request of a
launch, made as soon as the page has loaded, beside the second, from the page
and at the C level."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import TestShell, control  # noqa: E402

TOKEN = "Bearer zvk_at_" + "B" * 43
BUILD = os.environ["ZORVIK_BUILD_DIR"]
LAUNCHES = int(os.environ.get("LAUNCHES", "3"))

# name, anchor key, path, body bytes, count
CASES = [
    ("small", "small", "/v1/app/me", 120, 40),
    ("512 KiB", "512k", "/v1/app/me", 512 * 1024, 20),
    ("16 MB", "16m", "/v1/app/dossiers", 15999000, 6),
]

# `count` requests one after the other; the page's clock counts whole
# milliseconds, so the figure is the mean over the run.
TIMED = """
const [path, token, count] = arguments_;
let failed = 0;
const started = performance.now();
for (let i = 0; i < count; i++) {
  const input = {requestId: crypto.randomUUID(), path, method: 'GET', authorization: token,
                 timeoutMs: 30000, expiresAt: Date.now() + 25000};
  const ok = await window.__ZORVIK__.invoke('request_zorvik_app', {input}).then(v => v.status === 200, () => false);
  if (!ok) failed++;
}
return {failed, ms: (performance.now() - started) / count};
"""


# Where the page's own work on one answer goes: the check of the record the
# invoke settled with (Base64 decoding and UTF-8 check included), and its two
# costly steps alone, each the mean of `count` runs over the same record. The
# Base64 decoding is timed over the engine's decoder (when the view has one)
# and over the script path, so both figures come from the same run.
CHECK = """
const [path, token, count] = v.values;
const input = {requestId: crypto.randomUUID(), path, method: 'GET', authorization: token,
               timeoutMs: 30000, expiresAt: Date.now() + 25000};
const record = await window.__ZORVIK__.invoke('request_zorvik_app', {input});
const expected = {requestId: input.requestId, path, method: 'GET', bodyLimit: 16000000};
const mean = (work) => {
  const started = performance.now();
  for (let i = 0; i < count; i++) if (work() === null) throw new Error('refused');
  return (performance.now() - started) / count;
};
const engine = m.lib.engineBase64Decoder();
const body = m.lib.decodeCanonicalBase64(record.bodyBase64);
return {
  engine: engine !== null,
  check: mean(() => m.native.checkNativeResponse(record, expected)),
  base64Engine: engine === null ? null : mean(() => m.lib.canonicalBase64Decoder(engine)(record.bodyBase64)),
  base64Script: mean(() => m.lib.canonicalBase64Decoder(null)(record.bodyBase64)),
  utf8: mean(() => m.lib.decodeUtf8Strict(body)),
};
"""


def timed(shell, path, count=1):
    return shell.eval("const arguments_ = %s;\n%s" % (json.dumps([path, TOKEN, count]), TIMED), timeout=120)


def script(path, size):
    control("POST", "/reset")
    body = '{"pad":"' + "p" * (size - 10) + '"}'
    control("POST", "/script", {"route": "GET " + path, "always": True, "body": body})


def main():
    bench = os.path.join(BUILD, "bench", "zorvik_bench_http")
    anchor = json.loads(subprocess.run([bench, "--json"], capture_output=True, text=True, check=True).stdout)
    anchor.pop("first")
    script("/v1/app/me", 120)
    c_firsts = [json.loads(subprocess.run([bench, "--first"], capture_output=True, text=True, check=True).stdout)
                for _ in range(LAUNCHES)]
    print("C level: zorvik_http_request beside an in-process libcurl client (fresh handle and connection")
    print("per request, same trust store); median ms, ratio ours / anchor.\n")
    print(f"{'case':<22} {'ours':>9} {'anchor':>9} {'ratio':>6}")
    for f in anchor.values():
        print(f"{f['name']:<22} {f['ours_ms']:7.2f}ms {f['anchor_ms']:7.2f}ms {f['ratio']:5.2f}x"
              + ("  (failures)" if f["failures"] else ""))

    firsts = []
    for _ in range(LAUNCHES):
        script("/v1/app/me", 120)
        shell = TestShell()
        try:
            shell.wait_loaded()
            first = timed(shell, "/v1/app/me")
            second = timed(shell, "/v1/app/me")
            firsts.append((first["ms"] if not first["failed"] else float("nan"),
                           second["ms"] if not second["failed"] else float("nan")))
        finally:
            shell.quit()

    shell = TestShell()
    try:
        shell.wait_loaded()
        print("\nFrom the page: invoke of request_zorvik_app to its promise settled, sequential; mean ms,")
        print("ratio to the anchor's mean for the same answer.\n")
        print(f"{'answer':<18} {'count':>5} {'page':>9} {'anchor':>9} {'ratio':>6}")
        for name, key, path, size, count in CASES:
            script(path, size)
            timed(shell, path)  # warm-up
            result = timed(shell, path, count)
            page, failed = result["ms"], result["failed"]
            base = anchor[key]["anchor_mean_ms"]
            print(f"{name:<18} {count:5d} {page:7.2f}ms {base:7.2f}ms {page / base:5.2f}x"
                  + (f"  ({failed} failed)" if failed else ""))
        print("\nThe page's check of the answer record (after the invoke settled), mean ms, and its ratio")
        print("to the invoke's time above for the same answer:\n")
        print(f"{'answer':<18} {'check':>9} {'ratio':>6} {'Base64 engine':>14} {'Base64 script':>14} {'UTF-8':>8}")
        invoke_ms = {}
        for name, key, path, size, count in CASES:
            script(path, size)
            invoke_ms[name] = timed(shell, path, count)["ms"]
            outcome = shell.run(CHECK, timeout=180, values=[path, TOKEN, count])
            if not outcome["ok"]:
                raise RuntimeError(outcome)
            f = outcome["value"]
            engine = "     (none)" if f["base64Engine"] is None else f"{f['base64Engine']:11.2f}ms"
            print(f"{name:<18} {f['check']:7.2f}ms {f['check'] / invoke_ms[name]:5.2f}x {engine:>14}"
                  f" {f['base64Script']:12.2f}ms {f['utf8']:6.2f}ms")
        print("(the view " + ("has" if f["engine"] else "lacks") + " Uint8Array.fromBase64: the page decodes "
              + ("with the engine's decoder)" if f["engine"] else "in script)"))
    finally:
        shell.quit()

    print("\nFirst service request of a launch (small answer), as soon as the page has loaded, and the")
    print("second one; ms:")
    for first, second in firsts:
        print(f"  first {first:7.2f}   second {second:7.2f}   ratio {first / second:5.2f}x")
    print("\nThe same at the C level: zorvik_http_request's first and second request of a process, then")
    print("the anchor's first and second in the same process; ms:")
    for f in c_firsts:
        print(f"  first {f['ours_first_ms']:7.2f}   second {f['ours_second_ms']:7.2f}"
              f"   ratio {f['ours_first_ms'] / f['ours_second_ms']:5.2f}x"
              f"   anchor {f['anchor_first_ms']:7.2f} {f['anchor_second_ms']:7.2f}")


main()
