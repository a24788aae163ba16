#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test:
# unit tests and the end-to-end scenarios under AddressSanitizer + UBSan as
# well, concurrent tests (the shell's included) under ThreadSanitizer too, the
# end-to-end scenarios against the real program under Xvfb, the web tests,
# and the fuzz targets for a bounded time.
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

step "AddressSanitizer + UBSan: unit and end-to-end tests"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit
# The scenarios drive the sanitized test shell, so the shell's own code runs
# under AddressSanitizer with the real GTK, WebKit and stand-in service; any
# report fails the scenario. Leaks are looked for by the unit tests only: GTK,
# WebKit and the libraries under them keep memory for the life of the process,
# some of it depending on timing.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L e2e

step "ThreadSanitizer: concurrent tests, the shell's included"
cmake -S "$here" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=thread -DZORVIK_GUI=ON >/dev/null
# Only what the concurrent tests need: no web build, no program.
ninja -C build-tsan $(ctest --test-dir build-tsan -N -L concurrent | sed -n 's/^ *Test *#[0-9]*: //p')
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrent

step "fuzz targets"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} tools/run-fuzzers.sh build-fuzz
