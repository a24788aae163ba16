#!/usr/bin/env bash
# Prints the drawn welcome, a PDF page turn, a long text's scrolling and the
# process tree's memory of this build's program on the virtual display's
# software GL, beside the engine's GPU road, or beside the program of
# OTHER_BUILD_DIR (an earlier commit's build, say), side by side in one run.
# Usage: bench/painting-bench.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (RUNS=5 by default)
set -euo pipefail
if [ -n "${2:-}" ]; then
  ninja -C "$2" zorvik-test-shell >/dev/null
  OTHER_BUILD=$(cd "$2" && pwd)
  export OTHER_BUILD
fi
exec "$(dirname "$0")/run-in-test-display.sh" painting_bench.py "${1:-}"
