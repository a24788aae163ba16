#!/usr/bin/env bash
# Installs what is needed, builds and starts ZORVIK. Without a display it runs
# under a virtual one; without a session bus it gets its own, with an
# unlocked keyring, so that it also starts on a headless machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
program="$here/build/src/zorvik"

launch=("$program")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # A private session bus with a login keyring unlocked by a throw-away password.
  launch=(dbus-run-session -- bash -c \
    'printf %s "$(head -c 24 /dev/urandom | base64)" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$0"' \
    "$program")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting ZORVIK under a virtual display (xvfb-run)." >&2
  launch=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "${launch[@]}")
fi
exec "${launch[@]}"
