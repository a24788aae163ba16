#!/usr/bin/env bash
# Prints the time to add a 1 MiB PDF to a dossier of 199 documents (100 MiB)
# kept sealed on the device, beside adding it to an empty dossier, and the
# times to remove it again, in the real program.
# Usage: bench/adding-bench.sh [BUILD_DIR]   (RUNS=3 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/adding_bench.py" 2>/dev/null |
  grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)'
exit "${PIPESTATUS[0]}"
