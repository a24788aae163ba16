#!/usr/bin/env bash
# Prints the drawn welcome and a PDF page turn on the CPU painting road beside
# the GPU one, on the virtual display's software GL.
# Usage: bench/painting-bench.sh [BUILD_DIR]   (RUNS=5 by default)
exec "$(dirname "$0")/run-in-test-display.sh" painting_bench.py "$@"
