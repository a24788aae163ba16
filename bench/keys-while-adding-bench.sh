#!/usr/bin/env bash
# Prints the delay from a real key press to the frame showing its character,
# and the longest task of the page's main thread, while a PDF of 600 dense
# pages is added to a dossier (200 dossiers kept sealed on the device) and at
# rest, with their ratios, and the time to add that PDF. Given BASE_BUILD_DIR
# too (another checkout's build), each run is made with both programs and the
# figures are printed side by side.
# Usage: bench/keys-while-adding-bench.sh [BUILD_DIR [BASE_BUILD_DIR]]
#        (RUNS=3, REST_KEYS=40, KEY_INTERVAL_MS=100 by default; SHOW_TASKS=1 also
#        prints when the long tasks of each addition came)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 2 ]; then
  base=$(cd "$2" && pwd)
  ninja -C "$base" zorvik-test-shell >/dev/null
  export ZORVIK_BASE_TEST_SHELL="$base/tests/e2e/zorvik-test-shell"
fi
exec "$here/run-in-test-display.sh" keys_while_adding_bench.py "${1:-$here/../build}"
