#!/usr/bin/env bash
# Runs one of the benches written in Python against the test shell of
# BUILD_DIR (built first), under a virtual display of its own and a session
# bus of its own, and prints what the bench prints, without the lines the
# keyring and accessibility daemons write on start.
# Usage: bench/run-in-test-display.sh BENCH.py [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bench=$1
build=$(cd "${2:-$here/build}" && pwd)
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
"$here/tools/xvfb-run-any.sh" -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/$bench" 2>/dev/null |
  grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)'
exit "${PIPESTATUS[0]}"
