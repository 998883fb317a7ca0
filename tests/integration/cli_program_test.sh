#!/usr/bin/env bash
# The command-line client as a program, against the service and API simulators.
#
# 1. The commands that never go to the API load no TLS backend: `status`, `disconnect` and
#    `--help`, judged by the libraries the dynamic loader reports loading (not by a timer).
#    `locations` is the control: it must load one, or the check could not see a TLS backend.
# 2. The program ends as soon as the command has settled, and what the command stored on its way
#    out is kept: after `connect` the location is in the preferences file.
#
#   cli_program_test.sh DEMO_CLI SERVICE_SIMULATOR API_SIMULATOR
set -euo pipefail
demo_cli=$1 service_simulator=$2 api_simulator=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-tls-load.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 755 "$work/service" "$work/state"
"$service_simulator" --dir "$work/service" --record "$work/service.record" \
  --connect-delay-ms 100 >"$work/service.log" 2>&1 &
pids+=($!)
"$api_simulator" --locations 4 --seed 1 --cert-out "$work/api.pem" >"$work/api.log" 2>&1 &
pids+=($!)

# Waits (in steps of 0.1 s, at most 20 s) until `file` holds `pattern`.
await() {
  for _ in $(seq 200); do
    if grep -q "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "not started: $1" >&2
  cat "$work"/*.log >&2
  exit 1
}
await "$work/service.record" '^listening '
await "$work/api.log" '^listening 127.0.0.1 '
port=$(sed -n 's/^listening 127.0.0.1 \([0-9]*\)$/\1/p' "$work/api.log")

# The libraries that one run of the client loads, one a line.
loaded() {
  local name=$1
  shift
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld.$name" "$demo_cli" --service-dir "$work/service" \
    --api-url "https://127.0.0.1:$port/api/v1" --ca-file "$work/api.pem" --state-dir "$work/state" \
    "$@" >"$work/out.$name" 2>&1 || true
  cat "$work/ld.$name".* | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u
}
# A TLS backend plugin of Qt, or the TLS library itself.
tls() { grep -E '/tls/|libssl\.so' || true; }

failed=0
for command in status disconnect --help; do
  found=$(loaded "$command" "$command" | tls)
  if [ -n "$found" ]; then
    echo "FAIL: '$command' loaded a TLS backend:" >&2
    echo "$found" >&2
    failed=1
  fi
done
if ! grep -q '^Service: available$' "$work/out.status"; then
  echo "FAIL: status did not reach the service simulator:" >&2
  cat "$work/out.status" >&2
  failed=1
fi

found=$(loaded locations locations | tls)
if [ -z "$found" ]; then
  echo "FAIL: 'locations' loaded no TLS backend; the check cannot see one" >&2
  cat "$work/out.locations" >&2
  failed=1
fi
# The command exits at once once connected (before any probe of the tunnel starts).
loaded connect connect >/dev/null
if ! grep -q '^Connected to ' "$work/out.connect"; then
  echo "FAIL: connect did not connect:" >&2
  cat "$work/out.connect" >&2
  failed=1
elif ! grep -q '"lastServerId"' "$work/state/preferences.json" 2>/dev/null; then
  echo "FAIL: the connected location was not stored before the program ended" >&2
  failed=1
fi
loaded disconnect-after disconnect >/dev/null
if ! grep -q '^Disconnected. Normal network access is restored.$' "$work/out.disconnect-after"; then
  echo "FAIL: disconnect after connect:" >&2
  cat "$work/out.disconnect-after" >&2
  failed=1
fi
exit "$failed"
