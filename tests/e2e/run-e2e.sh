#!/usr/bin/env bash
# Runs one end-to-end scenario under its own virtual display and session bus.
# Usage: run-e2e.sh SCENARIO.py [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 "$here/$1" "${@:2}"
