#!/usr/bin/env bash
# Prints start-up figures and the time to serve the largest asset.
# Usage: bench/startup-bench.sh [BUILD_DIR]   (RUNS=5 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik-test-shell zorvik_bench_serve >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/startup_bench.py" 2>/dev/null
"$(find "$build" -name zorvik_bench_serve -type f | head -n 1)"
