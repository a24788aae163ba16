#!/usr/bin/env bash
# Configures and builds one configuration. Usage: build.sh BUILD_DIR [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# The project's own Node.js first, when install-deps.sh brought one.
. "$here/scripts/node-path.sh"
dir=${1:-$here/build}
shift || true
cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
ninja -C "$dir"
