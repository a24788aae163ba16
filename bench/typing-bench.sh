#!/usr/bin/env bash
# Prints the CPU time per typed character and the delay from a key to the
# stored copy holding it, typing into a dossier's notes in the real program
# with 200 dossiers kept sealed on the device, beside the same with one.
# Usage: bench/typing-bench.sh [BUILD_DIR]   (KEYS=60, KEY_INTERVAL_MS=100 by default)
exec "$(dirname "$0")/run-in-test-display.sh" typing_bench.py "$@"
