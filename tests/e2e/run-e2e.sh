#!/usr/bin/env bash
# Runs one end-to-end scenario under its own virtual display and session bus.
# The desktop services' chatter goes to a log that is shown only on failure.
# Usage: run-e2e.sh SCENARIO.py [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/$1" "${@:2}" 2>"$log"
status=$?
if [ $status -ne 0 ]; then
  echo "--- standard error of the run (last 60 lines)"
  tail -n 60 "$log"
fi
exit $status
