#!/usr/bin/env bash
# What ./scripts/run.sh starts for ZORVIK where the machine's session lacks
# it: a virtual display, a session bus, a keyring on that bus. run.sh starts
# this in a session of its own (setsid): a terminal's Ctrl+C or hang-up
# reaches the terminal's whole job, and must not take the display or the bus
# away while the program hands its pages' writes over. run.sh ends this
# session once the program has ended, and everything started here with it.
#
# Usage: private-session.sh FOLDER [--display] [--keyring KEYRING_HOME]
# FOLDER (private to the user) receives the display's authority file, the
# logs, and `environment`: the variables the program needs, as export lines,
# then a last line "ready" once all of it answers (or "failed: CAUSE").
# Then waits, until ended.
set -uo pipefail
folder=$1
shift
display=false
keyring_home=""
while [ $# -gt 0 ]; do
  case $1 in
    --display) display=true; shift ;;
    --keyring) keyring_home=$2; shift 2 ;;
    *) echo "private-session: unknown option $1" >&2; exit 2 ;;
  esac
done
environment=$folder/environment
: >"$environment"
failed() {
  echo "failed: $*" >>"$environment"
  exit 1
}

# Waits up to a minute (a busy machine is slow to bring these up) for a
# command to succeed.
wait_for() {
  for _ in $(seq 1200); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

if $display; then
  # The server takes every cookie of its authority file, whatever display it
  # names; the program looks for its display's own, added once the number is
  # known. -noreset: a server that starts over whenever its last client
  # leaves turns clients away meanwhile.
  authority=$folder/Xauthority
  cookie=$(mcookie)
  xauth -q -f "$authority" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || failed "xauth"
  number_file=$folder/display-number
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset -auth "$authority" \
    3>"$number_file" </dev/null >"$folder/xvfb.log" 2>&1 &
  has_number() { grep -q '^[0-9][0-9]*$' "$number_file" 2>/dev/null; }
  wait_for has_number || failed "the virtual display did not start"
  number=$(cat "$number_file")
  xauth -q -f "$authority" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" || failed "xauth"
  printf 'export DISPLAY=:%s XAUTHORITY=%q\n' "$number" "$authority" >>"$environment"
fi

if [ -n "$keyring_home" ]; then
  # --nofork: the bus stays in this session, and ends with it.
  address_file=$folder/bus-address
  dbus-daemon --session --nofork --print-address=3 3>"$address_file" </dev/null >"$folder/bus.log" 2>&1 &
  has_address() { grep -q '^unix:' "$address_file" 2>/dev/null; }
  wait_for has_address || failed "the session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
  export DBUS_SESSION_BUS_ADDRESS
  printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS" >>"$environment"
  XDG_DATA_HOME=$keyring_home gnome-keyring-daemon --unlock --components=secrets \
    <"$keyring_home/password" >"$folder/keyring.log" 2>&1
  # The daemon answers on the bus a moment after it returns: the program
  # starts once it does, so that no call of its own starts another daemon.
  secrets_owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
  }
  wait_for secrets_owned ||
    echo "warning: the keyring did not come up within a minute; ZORVIK starts without it and keeps nothing in it." \
      >>"$environment"
fi

echo ready >>"$environment"
# Until run.sh ends this session.
exec sleep infinity
