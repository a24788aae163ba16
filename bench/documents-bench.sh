#!/usr/bin/env bash
# Prints the local documents' figures: extraction of a 100-page PDF and of a
# 5 MB Word file, and the reopening of a dossier of 200 sealed documents, each
# beside its anchor. Runs the page's own modules in Node (PDF.js's build for
# Node, happy-dom's XML parser, an in-memory IndexedDB), not in the web view.
# Usage: bench/documents-bench.sh   (RUNS=3 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here/web"
npm run --silent constants
NODE_OPTIONS="--expose-gc ${NODE_OPTIONS:-}" npx vitest run --config bench/vitest.config.ts \
  --reporter=dot --silent=false 2>&1 | grep -E '^(local documents|PDF|Word|Reopen)|Error|FAIL' || true
