#!/usr/bin/env bash
# Prints the time from the end's request (Ctrl+Q, the close button, the
# application's end, SIGTERM, SIGINT, SIGHUP) to the program's end, with 200
# dossiers kept sealed on the device, on a page at rest and just after a key,
# beside the bound a page that does not answer may hold a window.
# Usage: bench/quit-bench.sh [BUILD_DIR]   (ROUNDS=10 by default)
exec "$(dirname "$0")/run-in-test-display.sh" quit_bench.py "$@"
