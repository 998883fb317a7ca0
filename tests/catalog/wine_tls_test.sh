#!/usr/bin/env bash
# Starts the API simulator on the build machine (on loopback, with a new certificate) and runs a
# Windows test program against it under Wine, naming the simulator's address and certificate in
# QM_TEST_API_URL and QM_TEST_API_CERT.
#   wine_tls_test.sh WINE_RUNNER TEST_EXE API_SIMULATOR [simulator arguments...]
set -euo pipefail

runner=$1
tests=$2
simulator=$3
shift 3

if [ ! -x "$simulator" ]; then
  echo "The API simulator of the build machine is missing: $simulator" >&2
  exit 1
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The files exist before the simulator starts: its own redirections happen only once it runs.
: >"$work/api.out"
: >"$work/api.log"
"$simulator" --cert-out "$work/api.pem" "$@" >"$work/api.out" 2>"$work/api.log" &
pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening 127.0.0.1 \([0-9]*\)$/\1/p' "$work/api.out")
  if [ -n "$port" ] && [ -s "$work/api.pem" ]; then break; fi
  kill -0 "$pid" 2>/dev/null || { cat "$work/api.log" >&2; exit 1; }
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "The API simulator did not start" >&2
  exit 1
fi

export QM_TEST_API_URL="https://127.0.0.1:$port/api/v1"
export QM_TEST_API_CERT="Z:${work//\//\\}\\api.pem"
"$runner" "$tests" </dev/null
