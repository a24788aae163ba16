#!/usr/bin/env bash
# Compiles every C and C++ source of one configuration, warnings as errors,
# without linking, running or building the web interface: the check that a
# configuration the tests do not build (Release, whose -O3 optimiser reports
# warnings that -O2 does not) still compiles cleanly, at a fraction of a full
# build's cost. The asset tables generated from the web build are data only
# and are left out.
#
#   tools/compile-check.sh BUILD_DIR [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$here" -B "$dir" -G Ninja -DZORVIK_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
dir=$(cd "$dir" && pwd)
# The one generated header the sources include.
ninja -C "$dir" zorvik_build_constants >/dev/null
python3 - "$dir" <<'PY' | xargs -0 -n 1 -P "$(nproc)" sh -c
import json, sys
build = sys.argv[1]
for entry in json.load(open(f"{build}/compile_commands.json")):
    if not entry["file"].startswith(build + "/"):
        print(f"cd '{entry['directory']}' && {entry['command']}", end="\0")
PY
echo "compile-check: $dir compiles without a warning"
