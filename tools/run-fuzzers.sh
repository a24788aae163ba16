#!/usr/bin/env bash
# Builds the libFuzzer configuration (clang-14, ASan + UBSan) into a build
# directory and runs every fuzz target for a bounded time; fails on the first
# crash, leak, sanitizer report or broken property.
#
#   tools/run-fuzzers.sh [BUILD_DIR]        default BUILD_DIR: build-fuzz
#   FUZZ_SECONDS=60 tools/run-fuzzers.sh    seconds per target (default 30)
#   FUZZ_TARGETS="fuzz_zh_form" ...         run only these targets
#
# Seeds come from tests/fuzz/corpus/<target>/ and stay untouched; what the
# fuzzer finds is kept in BUILD_DIR/fuzz-corpus/<target>/ between runs, and a
# crashing input lands in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-fuzz}
seconds=${FUZZ_SECONDS:-30}

cmake -S "$here" -B "$build" -G Ninja \
  -DZORVIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
cmake --build "$build" --target zorvik_fuzzers

list="$build/tests/fuzz/fuzzers.txt"
[ -f "$list" ] || { echo "run-fuzzers: $list is missing" >&2; exit 1; }
targets=${FUZZ_TARGETS:-$(grep -v '^$' "$list")}

# The libraries are built with recoverable UBSan checks: stop at the first.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

mkdir -p "$build/fuzz-artifacts"
failed=()
for target in $targets; do
  binary="$build/tests/fuzz/$target"
  seeds="$here/tests/fuzz/corpus/$target"
  dict="$here/tests/fuzz/dict/$target.dict"
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1100000
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-")
  [ -f "$dict" ] && args+=(-dict="$dict")
  corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  echo "run-fuzzers: $target for ${seconds}s"
  if ! "$binary" "${args[@]}" "${corpora[@]}" >"$build/fuzz-artifacts/$target.log" 2>&1; then
    echo "run-fuzzers: $target FAILED; see $build/fuzz-artifacts/$target.log" >&2
    tail -n 40 "$build/fuzz-artifacts/$target.log" >&2
    failed+=("$target")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)' \
      "$build/fuzz-artifacts/$target.log" | sed "s/^/  /" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run-fuzzers: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run-fuzzers: all targets ran ${seconds}s without a failure"
