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
# streams go to a file, never to the caller's output (which it would hold
# open), and are shown when it does not come up.
inner='
log=$HOME/keyring.log
case $ZORVIK_TEST_KEYRING in
  unlocked)
    printf %s "$ZORVIK_TEST_KEYRING_PASSWORD" |
      gnome-keyring-daemon --unlock --components=secrets >"$log" 2>&1 || { cat "$log" >&2; exit 97; } ;;
  no-collection)
    gnome-keyring-daemon --start --components=secrets </dev/null >"$log" 2>&1 || { cat "$log" >&2; exit 97; } ;;
esac
# The daemon answers on the bus a moment after it returns; a call before
# that would start another one, without the password. It takes the name
# before its login collection is loaded and unlocked: with --unlocked, wait
# for that too. On a busy machine this can take long: wait up to
# ZORVIK_TEST_WAIT seconds (90).
wait_for() {
  local what=$1 deadline=$((SECONDS + ${ZORVIK_TEST_WAIT:-90}))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "with-keyring: no $what within ${ZORVIK_TEST_WAIT:-90} s; the daemon said:" >&2
      cat "$log" >&2
      exit 97
    fi
    sleep 0.05
  done
}
secrets() {
  gdbus call --session --dest org.freedesktop.secrets --object-path "$1" --method "$2" "${@:3}" 2>&1
}
name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}
login_open() {
  local login=/org/freedesktop/secrets/collection/login
  [ "$(secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias default)" = "(objectpath '"'"'$login'"'"',)" ] &&
    [ "$(secrets $login org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked)" = "(<false>,)" ]
}
[ "$ZORVIK_TEST_KEYRING" = bus-only ] || wait_for "Secret Service on the bus" name_owned
[ "$ZORVIK_TEST_KEYRING" != unlocked ] || wait_for "unlocked login collection" login_open
exec "$@"'

# A session of its own, so that the daemon is ended with it.
setsid dbus-run-session -- bash -c "$inner" bash "$@" &
session=$!
wait "$session"
status=$?
pkill -KILL -s "$session" 2>/dev/null || true
exit $status
