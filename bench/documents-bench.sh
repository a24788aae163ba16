#!/usr/bin/env bash
# Prints the local documents' figures: extraction of a 100-page PDF and of a
# 5 MB Word file, and the reopening of a dossier of 200 sealed documents, each
# beside its anchor; first in Node (PDF.js's build for Node, happy-dom's XML
# parser, an in-memory IndexedDB), then in the web view of the real program
# with the web process's memory.
# Usage: bench/documents-bench.sh [BUILD_DIR]   (RUNS=3 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
(
  cd "$here/web"
  npm run --silent constants
  NODE_OPTIONS="--expose-gc ${NODE_OPTIONS:-}" npx vitest run --config bench/vitest.config.ts \
    --reporter=dot --silent=false 2>&1 | grep -E '^(local documents|PDF|Word|Reopen)|Error|FAIL' || true
)
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/documents_webkit_bench.py" 2>/dev/null | grep -v "^SpiRegistry"
