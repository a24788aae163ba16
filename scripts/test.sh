#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test:
# unit tests under AddressSanitizer + UBSan, concurrent tests under
# ThreadSanitizer too, the end-to-end scenarios against the real program
# under Xvfb, the web tests, and the fuzz targets for a bounded time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
"$here/scripts/install-deps.sh"

step() { printf '\n=== %s\n' "$*"; }

step "web tests"
(cd web && npm test --silent)

step "release build: unit and end-to-end tests"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"

step "AddressSanitizer + UBSan: unit tests"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

step "ThreadSanitizer: concurrent tests"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=thread -DZORVIK_GUI=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrent

step "fuzz targets"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} tools/run-fuzzers.sh build-fuzz
