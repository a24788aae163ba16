#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test:
# unit tests and the end-to-end scenarios under AddressSanitizer + UBSan as
# well, concurrent tests (the shell's included) under ThreadSanitizer too, the
# end-to-end scenarios against the real program under Xvfb, the web tests,
# the fuzz targets for a bounded time, and a compile of the Release
# configuration. Every build here treats warnings as errors.
#
# Every stage runs even when an earlier one failed, so that one run tells
# everything that is wrong. Each stage's output is shown and kept in
# build-logs/test/<stage>.log; the run ends with a summary of the stages
# (passed or failed, with their time) and exits non-zero when any failed.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
logs="$here/build-logs/test"
mkdir -p "$logs"
rm -f "$logs"/*.log

# --- the stages (each runs in a subshell of its own, stopping at its first failure)

install() { scripts/install-deps.sh; }

web_tests() { cd web && npm test --silent; }

release() {
  scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_WARNINGS_AS_ERRORS=ON
  ctest --test-dir build --output-on-failure -j "$jobs"
}

asan_build() {
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=address -DZORVIK_WARNINGS_AS_ERRORS=ON
}

asan_unit() {
  asan_build
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit
}

# The scenarios drive the sanitized test shell, so the shell's own code runs
# under AddressSanitizer with the real GTK, WebKit and stand-in service; any
# report fails the scenario. Leaks are looked for by the unit tests only: GTK,
# WebKit and the libraries under them keep memory for the life of the process,
# some of it depending on timing. tests/e2e/ubsan.supp holds the one report
# that comes from WebKit's engine being built without RTTI.
asan_e2e() {
  asan_build
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$here/tests/e2e/ubsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L e2e
}

tsan() {
  cmake -S "$here" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=thread -DZORVIK_GUI=ON \
    -DZORVIK_WARNINGS_AS_ERRORS=ON >/dev/null
  # Only what the concurrent tests need: no web build, no program.
  local targets
  targets=$(ctest --test-dir build-tsan -N -L concurrent | sed -n 's/^ *Test *#[0-9]*: //p')
  [ -n "$targets" ]
  # shellcheck disable=SC2086
  ninja -C build-tsan $targets
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrent
}

fuzz() { FUZZ_SECONDS=${FUZZ_SECONDS:-20} tools/run-fuzzers.sh build-fuzz; }

# The configuration a packager builds (`cmake -DCMAKE_BUILD_TYPE=Release`):
# compiled only, as -O3 shows warnings the other builds do not.
release_o3() { tools/compile-check.sh build-o3 -DCMAKE_BUILD_TYPE=Release; }

# --- running them ---------------------------------------------------------------

names=() results=() times=() failed=0 passed=0

format_time() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# stage LOG_NAME "TITLE" FUNCTION: runs one stage with `set -e`, its output
# shown and kept, and records its result and time.
stage() {
  local log="$logs/$1.log" title=$2 function=$3 start status
  printf '\n=== %s\n' "$title" | tee "$log"
  start=$(date +%s)
  (set -e; "$function") 2>&1 | tee -a "$log"
  status=${PIPESTATUS[0]}
  names+=("$title")
  times+=("$(($(date +%s) - start))")
  if [ "$status" = 0 ]; then
    results+=(passed); passed=$((passed + 1))
  else
    results+=(FAILED); failed=$((failed + 1))
    printf '=== %s: FAILED (status %s); output kept in %s\n' "$title" "$status" "$log"
  fi
}

trap 'echo "test: interrupted" >&2; exit 130' INT TERM

stage install "install what is needed" install
# The project's own Node.js first, when install-deps.sh brought one.
. "$here/scripts/node-path.sh"
stage web "web tests" web_tests
stage release "release build: unit and end-to-end tests" release
stage asan-unit "AddressSanitizer + UBSan: unit tests" asan_unit
stage asan-e2e "AddressSanitizer + UBSan: end-to-end tests" asan_e2e
stage tsan "ThreadSanitizer: concurrent tests, the shell's included" tsan
stage fuzz "fuzz targets" fuzz
stage release-o3 "Release build (-O3): compiled, warnings as errors" release_o3

printf '\n=== summary\n'
for i in "${!names[@]}"; do
  printf '  %-7s %8s  %s\n' "${results[$i]}" "$(format_time "${times[$i]}")" "${names[$i]}"
done
[ "$failed" = 0 ] || printf '  (the output of each stage is in %s)\n' "$logs"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
