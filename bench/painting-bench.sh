#!/usr/bin/env bash
# Prints the drawn welcome and a PDF page turn on the CPU painting road beside
# the GPU one, on the virtual display's software GL.
# Usage: bench/painting-bench.sh [BUILD_DIR]   (RUNS=5 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
"$here/tools/xvfb-run-any.sh" -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/painting_bench.py" 2>/dev/null
