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

launch=("$program")
if ! secret_service_running; then
  # No keyring here (a headless machine, a bare session): a private session
  # bus with a keyring of ZORVIK's own, in a folder of its own (never the
  # user's login keyring), unlocked with a password kept beside it and
  # readable by the user only, so that the local data key and the session
  # survive restarts.
  keyring_home="${XDG_DATA_HOME:-$HOME/.local/share}/zorvik-keyring"
  mkdir -p -m 0700 "$keyring_home"
  if [ ! -s "$keyring_home/password" ]; then
    (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '\n' >"$keyring_home/password")
  fi
  # The daemon answers on the bus a moment after it returns: the program
  # starts once it does, so that no call of its own starts another daemon.
  launch=(dbus-run-session -- bash -c '
    XDG_DATA_HOME="$1" gnome-keyring-daemon --unlock --components=secrets <"$1/password" >/dev/null 2>&1
    # Up to a minute: a busy machine can be slow to bring the daemon up.
    for _ in $(seq 1200); do
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break
      sleep 0.05
    done
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true ||
      echo "run: the keyring did not come up within a minute; ZORVIK starts without it and keeps nothing in it." >&2
    shift; exec "$@"' bash "$keyring_home" "$program")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting ZORVIK under a virtual display (xvfb-run)." >&2
  launch=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "${launch[@]}")
fi
exec "${launch[@]}"
