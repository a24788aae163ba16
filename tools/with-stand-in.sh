#!/usr/bin/env bash
# Runs a command on a private copy of the machine's network view, where the
# service host answers from the stand-in service (tests/stand_in).
#
#   tools/with-stand-in.sh [--lifetime SECONDS] [--] COMMAND [ARGS...]
#
# The program under test keeps its production origin and has no test hook:
# only what the machine believes changes, as in a company network with its
# own CA. Inside `unshare --net --mount` (root needed):
#   - loopback is up and 127.0.0.2 is added (GLib's resolver finds nothing
#     while only 127.0.0.1 exists);
#   - a private hosts file maps the service host to 127.0.0.2;
#   - the system CA bundle, plus a test CA, is bind-mounted over the system
#     bundle, which libcurl/OpenSSL and WebKit's GnuTLS both read;
#   - the stand-in listens on 127.0.0.2:443, its control interface on
#     http://127.0.0.2:8080, exported as ZORVIK_STAND_IN_CONTROL.
# Certificates are made once per run in a temporary directory, or once for
# good in $ZORVIK_STAND_IN_CERTS when that names a directory (a cache shared
# by many runs). The exit status is the command's.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lifetime=${ZORVIK_STAND_IN_LIFETIME:-900}
system_bundle=/etc/ssl/certs/ca-certificates.crt
service_ip=127.0.0.2
control_port=8080

if [ "${1:-}" = "--lifetime" ]; then lifetime=$2; shift 2; fi
if [ "${1:-}" = "--" ]; then shift; fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--lifetime SECONDS] [--] COMMAND [ARGS...]" >&2
  exit 2
fi

# The origin as the build constants give it (one "key": "value" per line).
service_origin=$(sed -n 's/^ *"serviceOrigin": *"\([^"]*\)".*/\1/p' "$here/config/build_constants.json")
case $service_origin in https://?*) ;; *) echo "with-stand-in: no https serviceOrigin" >&2; exit 2 ;; esac
service_host=${service_origin#https://}
service_host=${service_host%%/*}

# --- certificates -------------------------------------------------------------

# make_ca NAME SUBJECT: a self-signed CA in $certs/NAME.pem, key NAME.key.
make_ca() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$certs/$1.key" -out "$certs/$1.pem" -days 7 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# make_leaf NAME HOST CA: a server certificate for HOST signed by CA.
make_leaf() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$certs/$1.key" -out "$certs/$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$2" \
    >"$certs/$1.ext"
  openssl x509 -req -in "$certs/$1.csr" -CA "$certs/$3.pem" -CAkey "$certs/$3.key" \
    -CAcreateserial -days 7 -out "$certs/$1.pem" -extfile "$certs/$1.ext" 2>/dev/null
  rm -f "$certs/$1.csr" "$certs/$1.ext"
}

make_certificates() {
  make_ca test-ca "ZORVIK Test CA"
  make_ca untrusted-ca "ZORVIK Untrusted CA"
  make_leaf server "$service_host" test-ca
  make_leaf untrusted "$service_host" untrusted-ca
  make_leaf wrong_host "other.zorvik.example" test-ca
  # A bundle that is whole or absent: the ready mark comes last.
  cat "$system_bundle" "$certs/test-ca.pem" >"$certs/ca-bundle.crt"
  touch "$certs/.ready"
}

certificates_fresh() {
  [ -f "$1/.ready" ] && [ -z "$(find "$1/.ready" -mmin +$((60 * 24 * 5)) 2>/dev/null)" ]
}

# --- inside the private namespaces ----------------------------------------------

if [ "${ZORVIK_STAND_IN_INNER:-}" = "1" ]; then
  unset ZORVIK_STAND_IN_INNER
  certs=$ZORVIK_STAND_IN_CERT_DIR
  work=$ZORVIK_STAND_IN_WORK
  unset ZORVIK_STAND_IN_CERT_DIR ZORVIK_STAND_IN_WORK
  ip link set lo up
  ip addr add "$service_ip/8" dev lo
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n%s\t%s\n' \
    "$service_ip" "$service_host" >"$work/hosts"
  mount --bind "$work/hosts" /etc/hosts
  mount --bind "$certs/ca-bundle.crt" "$system_bundle"

  python3 "$here/tests/stand_in/stand_in.py" --certs "$certs" \
    --listen "$service_ip:443" --control "$service_ip:$control_port" \
    --origin "$service_origin" --lifetime "$lifetime" >"$work/stand-in.log" 2>&1 &
  stand_in=$!
  stop_stand_in() {
    if kill -0 "$stand_in" 2>/dev/null; then
      kill -TERM "$stand_in" 2>/dev/null || true
      wait "$stand_in" 2>/dev/null || true
    fi
  }
  trap stop_stand_in EXIT

  export ZORVIK_STAND_IN_CONTROL="http://$service_ip:$control_port"
  export ZORVIK_STAND_IN_CA="$certs/test-ca.pem"
  # On a busy machine the stand-in may take long to start: wait up to
  # ZORVIK_TEST_WAIT seconds (90), as long as it runs.
  ready=0
  deadline=$((SECONDS + ${ZORVIK_TEST_WAIT:-90}))
  while kill -0 "$stand_in" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    if curl -s --noproxy '*' --max-time 5 -o /dev/null --fail "$ZORVIK_STAND_IN_CONTROL/health" 2>/dev/null
    then ready=1; break; fi
    sleep 0.02
  done
  if [ "$ready" != 1 ]; then
    if kill -0 "$stand_in" 2>/dev/null; then
      echo "with-stand-in: the stand-in service did not answer within ${ZORVIK_TEST_WAIT:-90} s:" >&2
    else
      echo "with-stand-in: the stand-in service ended before it answered:" >&2
    fi
    cat "$work/stand-in.log" >&2
    exit 125
  fi

  status=0
  "$@" || status=$?
  exit "$status"
fi

# --- outside: certificates, then re-enter in private namespaces ------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/zorvik-stand-in.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "${ZORVIK_STAND_IN_CERTS:-}" ]; then
  certs=$ZORVIK_STAND_IN_CERTS
  mkdir -p "$certs"
  # flock: parallel test runs share the cache without making it twice.
  exec 9>"$certs/.lock"
  flock 9
  if ! certificates_fresh "$certs"; then rm -f "$certs/.ready"; make_certificates; fi
  flock -u 9
  exec 9>&-
else
  certs=$work/certs
  mkdir -p "$certs"
  make_certificates
fi

status=0
ZORVIK_STAND_IN_INNER=1 ZORVIK_STAND_IN_CERT_DIR=$certs ZORVIK_STAND_IN_WORK=$work \
  unshare --net --mount --fork -- bash "${BASH_SOURCE[0]}" --lifetime "$lifetime" -- "$@" || status=$?
exit "$status"
