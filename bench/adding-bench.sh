#!/usr/bin/env bash
# Prints the time to add a 1 MiB PDF to a dossier of 199 documents (100 MiB)
# kept sealed on the device, beside adding it to an empty dossier, and the
# times to remove it again, in the real program.
# Usage: bench/adding-bench.sh [BUILD_DIR]   (RUNS=3 by default)
exec "$(dirname "$0")/run-in-test-display.sh" adding_bench.py "$@"
