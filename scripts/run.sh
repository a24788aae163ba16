#!/usr/bin/env bash
# Installs what is needed, builds and starts ZORVIK. Without a display it runs
# under a virtual one; without a keyring it gets a session bus of its own
# with a keyring of its own, unlocked, so that it also starts, with a working
# keychain, on a headless machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
. "$here/scripts/node-path.sh"
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
program="$here/build/src/zorvik"

# Whether the session already has a keyring (the desktop's): its bus is
# reachable and something owns the Secret Service name on it.
secret_service_running() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] || return 1
  timeout 10 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

# From here every failure is handled where it happens.
set +e

# What the session lacks, the run starts in a session of its own
# (scripts/private-session.sh): a virtual display when there is none; a
# private session bus with a keyring of ZORVIK's own when no keyring runs (a
# headless machine, a bare session), kept in a folder of its own (never the
# user's login keyring), unlocked with a password kept beside it and
# readable by the user only, so that the local data key and the session
# survive restarts.
private=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting ZORVIK under a virtual display (Xvfb)." >&2
  private+=(--display)
fi
if ! secret_service_running; then
  keyring_home="${XDG_DATA_HOME:-$HOME/.local/share}/zorvik-keyring"
  mkdir -p -m 0700 "$keyring_home"
  if [ ! -s "$keyring_home/password" ]; then
    (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '\n' >"$keyring_home/password")
  fi
  private+=(--keyring "$keyring_home")
fi
[ ${#private[@]} -gt 0 ] || exec "$program"

# A terminal's Ctrl+C or hang-up reaches its whole job: this script and the
# program, not the private session, which stays up while the program hands
# its pages' writes over and is stopped once it has ended, whatever ended it.
folder=$(mktemp -d "${TMPDIR:-/tmp}/zorvik-run-XXXXXX")
session=""
stop_session() {
  if [ -n "$session" ]; then
    pkill -TERM -s "$session" 2>/dev/null
    for _ in $(seq 40); do
      pgrep -s "$session" >/dev/null || break
      sleep 0.05
    done
    pkill -KILL -s "$session" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap stop_session EXIT
trap 'exit 130' INT HUP TERM  # before the program runs, a signal ends the run at once
setsid "$here/scripts/private-session.sh" "$folder" "${private[@]}" </dev/null >"$folder/session.log" 2>&1 &
# The session leader's own identifier is its session's.
for _ in $(seq 1200); do
  session=$(ps -o sid= -p "$!" 2>/dev/null | tr -d ' ')
  [ "$session" = "$!" ] && break
  session=""
  sleep 0.05
done
ready() { grep -q -E '^(ready|failed)' "$folder/environment" 2>/dev/null; }
for _ in $(seq 2400); do
  ready && break
  kill -0 "$!" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q '^ready' "$folder/environment" 2>/dev/null; then
  cause=$(sed -n 's/^failed: //p' "$folder/environment" 2>/dev/null)
  echo "run: the display and bus ZORVIK needs could not be started: ${cause:-no answer}." >&2
  exit 1
fi
sed -n 's/^warning: /run: /p' "$folder/environment" >&2
# shellcheck disable=SC1091
. <(grep '^export ' "$folder/environment")

# The program's end decides: the job's signals are its own, and the run
# waits for it, then stops the private session and ends with its status.
trap : INT HUP TERM
"$program"
status=$?
exit "$status"
