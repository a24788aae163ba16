#!/usr/bin/env bash
# Prints requests per second and median latency of zorvik_http_request against
# the stand-in service, sequential and four in parallel, beside the same
# requests made with the curl tool in the same run.
# Usage: bench/http-bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
ninja -C "$build" zorvik_bench_http >/dev/null
exec "$here/tools/with-stand-in.sh" "$build/bench/zorvik_bench_http"
