#!/usr/bin/env bash
# Prints the time from the end's request (Ctrl+Q, the close button, the
# application's end) to the program's end, with 200 dossiers kept sealed on
# the device, on a page at rest and just after a key, beside the bound a page
# that does not answer may hold a window.
# Usage: bench/quit-bench.sh [BUILD_DIR]   (ROUNDS=10 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
"$here/tools/xvfb-run-any.sh" -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/quit_bench.py" 2>/dev/null |
  grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)'
exit "${PIPESTATUS[0]}"
