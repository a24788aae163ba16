#!/usr/bin/env bash
# Prints the figures of the service path against the stand-in service, each
# beside its anchor measured in the same run: zorvik_http_request beside an
# in-process libcurl client (small, 512 KiB and 16 MB answers, sequential and
# four in parallel), then the same requests from the page of the real program
# (invoke to settled), and the first request of a launch.
# Usage: bench/http-bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik_bench_http zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
# Services the session bus starts on demand (the keyring) may write to the output.
"$here/tools/with-stand-in.sh" xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/http_page_bench.py" 2>/dev/null |
  grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)'
exit "${PIPESTATUS[0]}"
