#!/usr/bin/env bash
# Prints the time from a keystroke in the documents view's search field to the
# list drawn, with ten documents of 2,000,000 characters in one dossier,
# beside the same keystroke when it leaves no query, in the web view of the
# real program.
# Usage: bench/search-bench.sh [BUILD_DIR]   (RUNS=3 by default; FIRST_WAIT_MS=0 by default: the
# time between the view shown and the first keystroke, while the view prepares the search)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/search_bench.py" 2>/dev/null |
  grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)'
exit "${PIPESTATUS[0]}"
