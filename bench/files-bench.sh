#!/usr/bin/env bash
# Prints the time and peak extra memory of a 10 MiB document fetched through
# the request_zorvik_files command body from the stand-in service, beside an
# in-process libcurl download plus a SHA-256 of the same bytes, and their
# ratio.
# Usage: bench/files-bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik_bench_files >/dev/null
exec "$here/tools/with-stand-in.sh" "$build/bench/zorvik_bench_files"
