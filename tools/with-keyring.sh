#!/usr/bin/env bash
# Runs a command in a session of its own: a private session bus and a fresh
# HOME (XDG folders and runtime folder inside it), with a Secret Service
# keyring as asked, so that keychain tests never touch the user's keyring.
#
#   tools/with-keyring.sh [--unlocked | --no-collection | --bus-only] [--] COMMAND [ARGS...]
#
#   --unlocked       (default) gnome-keyring with a login collection, unlocked
#                    with a throw-away password, exported as
#                    ZORVIK_TEST_KEYRING_PASSWORD (to unlock it again after a test
#                    locked it: gnome-keyring-daemon --replace --unlock);
#   --no-collection  gnome-keyring running, but no collection at all;
#   --bus-only       the bus alone; nothing owns the Secret Service name.
# The mode is exported as ZORVIK_TEST_KEYRING. The exit status is the command's.
set -uo pipefail

mode=unlocked
case "${1:-}" in
  --unlocked) shift ;;
  --no-collection) mode=no-collection; shift ;;
  --bus-only) mode=bus-only; shift ;;
esac
if [ "${1:-}" = "--" ]; then shift; fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--unlocked | --no-collection | --bus-only] [--] COMMAND [ARGS...]" >&2
  exit 2
fi

home=$(mktemp -d /tmp/zorvik-keyring-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p -m 0700 "$home/runtime"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
  XDG_RUNTIME_DIR=$home/runtime ZORVIK_TEST_KEYRING=$mode ZORVIK_TEST_KEYRING_PASSWORD="keyring-$RANDOM$RANDOM"

# Inside the bus: start the keyring as asked, then the command. The daemon's
# streams go to the null device so that it never holds the caller's output.
inner='
case $ZORVIK_TEST_KEYRING in
  unlocked)
    printf %s "$ZORVIK_TEST_KEYRING_PASSWORD" |
      gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 97 ;;
  no-collection)
    gnome-keyring-daemon --start --components=secrets </dev/null >/dev/null 2>&1 || exit 97 ;;
esac
# The daemon answers on the bus a moment after it returns; a call before
# that would start another one, without the password.
if [ "$ZORVIK_TEST_KEYRING" != bus-only ]; then
  for _ in $(seq 200); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.05
  done
fi
exec "$@"'

# A session of its own, so that the daemon is ended with it.
setsid dbus-run-session -- bash -c "$inner" bash "$@" &
session=$!
wait "$session"
status=$?
pkill -KILL -s "$session" 2>/dev/null || true
exit $status
