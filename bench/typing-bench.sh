#!/usr/bin/env bash
# Prints the CPU time per typed character and the delay from a key to the
# stored copy holding it, typing into a dossier's notes in the real program
# with 200 dossiers kept sealed on the device, beside the same with one.
# Usage: bench/typing-bench.sh [BUILD_DIR]   (KEYS=60, KEY_INTERVAL_MS=100 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/typing_bench.py" 2>/dev/null |
  grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)'
exit "${PIPESTATUS[0]}"
