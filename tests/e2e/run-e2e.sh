#!/usr/bin/env bash
# Runs one end-to-end scenario under its own virtual display and session bus.
# Usage: run-e2e.sh SCENARIO.py [ARGS...]
# The virtual screen is 1600 x 1200 unless ZORVIK_E2E_SCREEN says otherwise
# (WIDTHxHEIGHTxDEPTH, e.g. 1280x800x24).
#
# The run gets a session of its own: desktop services that the bus starts on
# demand (portal, keyring, accessibility) can outlive it, and would otherwise
# keep the test runner's output pipe open until its time-out. They are ended
# with the session, and only files, never the runner's pipe, are handed to
# them. The desktop services' chatter is shown only when the scenario fails.
# Those services take the run's environment, so the run has a throw-away home:
# a keyring started on demand never touches the runner's own home.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
log=$(mktemp)
run_home=$(mktemp -d)
trap 'rm -f "$out" "$log"; rm -rf "$run_home"' EXIT
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
export HOME=$run_home XDG_DATA_HOME=$run_home/data XDG_CONFIG_HOME=$run_home/config XDG_CACHE_HOME=$run_home/cache
setsid "$here/../../tools/xvfb-run-any.sh" -s "-screen 0 ${ZORVIK_E2E_SCREEN:-1600x1200x24} -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/$1" "${@:2}" >"$out" 2>"$log" </dev/null &
session=$!
wait "$session"
status=$?
# What is left of the session is asked to end before it is killed: a virtual
# display killed outright leaves its lock file behind, and every later search
# for a free display number then has one more to pass over.
pkill -TERM -s "$session" 2>/dev/null || true
for _ in $(seq 30); do
  pgrep -s "$session" >/dev/null || break
  sleep 0.1
done
pkill -KILL -s "$session" 2>/dev/null || true
grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)' "$out"
if [ $status -ne 0 ]; then
  echo "--- standard error of the run (last 60 lines)"
  tail -n 60 "$log"
fi
exit $status
