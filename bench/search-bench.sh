#!/usr/bin/env bash
# Prints the time from a keystroke in the documents view's search field to the
# list drawn, with ten documents of 2,000,000 characters in one dossier,
# beside the same keystroke when it leaves no query, in the web view of the
# real program: French text, then Persian text, each in a page of its own.
# Usage: bench/search-bench.sh [BUILD_DIR]   (RUNS=3 by default; FIRST_WAIT_MS=0 by default: the
# time between the view shown and the first keystroke, while the view prepares the search)
exec "$(dirname "$0")/run-in-test-display.sh" search_bench.py "$@"
