#!/usr/bin/env bash
# The Windows command-line client under Wine, against the service simulator registered as the
# Windows service "QuillmereVPN" and the build machine's API simulator over Schannel.
#
# 1. quillmere_vpn_cli.exe, the product's own program: --help, status, a session fed from a pipe
#    and disconnect reach the registered service, and none of them loads the HTTPS transport
#    module (data/http_transport.dll), Qt Network or a TLS backend, judged by the modules Wine
#    reports loading. `locations` is the control: it loads the module (in a network namespace with
#    only loopback up, the product's API address cannot be reached and the command fails).
# 2. quillmere_vpn_demo_cli.exe, the same commands with only the API's address, its certificate
#    and the preferences folder given in code: locations, connect ID, a session from a pipe that
#    asks for the status, waits and disconnects, and update. The bytes the service received and
#    the requests the API served are checked, and every exit code.
#
#   wine_cli_test.sh WINE_RUNNER CONTROL_EXE SIMULATOR_EXE PRODUCT_CLI_EXE DEMO_CLI_EXE
#                    API_SIMULATOR
set -euo pipefail

runner=$1 control=$2 simulator=$3 product_cli=$4 demo_cli=$5 api_simulator=$6

work=$(mktemp -d)
record=$work/service.record
api_pid=""
# shellcheck source=wine_simulator_service.sh
. "$(dirname "$0")/wine_simulator_service.sh"
# shellcheck source=loopback_api_simulator.sh
. "$(dirname "$0")/loopback_api_simulator.sh"
cleanup() {
  service remove QuillmereVPN || true
  stop_api_simulator
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
start_api_simulator "$api_simulator" "$work" --locations 6 --seed 3 || exit 1
port=$api_port
api=$api_url
start_simulator_service "$simulator" "$record" --connect-delay-ms 100 || exit 1

# The commands the service heard, in order ("CONNECT 7 DE", "DISCONNECT", ...).
commands() {
  sed -n 's/^recv [0-9]* \(.*\)$/\1/p' "$record" |
    jq -r 'select(.cmd != "HELLO" and .cmd != "STATUS")
           | if .cmd == "CONNECT" then "CONNECT \(.server_id) \(.country)" else .cmd end'
}
heard() { commands | grep -c "^$1" || true; }
served() { grep -c "GET /api/v1/$1" "$work/api.log" || true; }

# run NAME EXPECTED_CODE PROGRAM [ARGS...]: runs a Windows program with standard input from
# $work/in.NAME when it exists (else /dev/null); its output goes to $work/out.NAME and the modules
# Wine loaded for it, one a line, to $work/modules.NAME.
run() {
  local name=$1 expected=$2 code=0 input=/dev/null
  shift 2
  if [ -e "$work/in.$name" ]; then input=$work/in.$name; fi
  QM_WINEDEBUG=+loaddll timeout 120 "$runner" "$@" <"$input" >"$work/out.crlf" \
    2>"$work/err.$name" || code=$?
  # Windows programs end their lines with CR LF.
  tr -d '\r' <"$work/out.crlf" >"$work/out.$name"
  sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' "$work/err.$name" | tr '\\' '/' |
    sed 's|.*/||' | tr 'A-Z' 'a-z' | sort -u >"$work/modules.$name"
  grep -v ':loaddll:' "$work/err.$name" >"$work/stderr.$name" || true
  if [ "$code" -ne "$expected" ]; then
    fail "$name ended with $code, not $expected"
    sed 's/^/  | /' "$work/out.$name" "$work/stderr.$name" >&2
  fi
}
expect_line() {
  grep -q -- "$2" "$work/out.$1" || {
    fail "$1 did not print $2"
    sed 's/^/  | /' "$work/out.$1" >&2
  }
}
# The HTTPS transport module, Qt Network and Qt's TLS backends.
transport_modules() { grep -E '^(http_transport|qt6network|qschannelbackend|qopensslbackend)' "$work/modules.$1" || true; }
no_transport() {
  local found
  found=$(transport_modules "$1")
  if [ -n "$found" ]; then fail "$1 loaded $(echo "$found" | tr '\n' ' ')"; fi
  grep -q '^qt6core.dll$' "$work/modules.$1" || fail "$1: no module list (Wine reported no qt6core.dll)"
}

# --- 1. The product's program ---
run help 0 "$product_cli" --help
expect_line help '^Usage: quillmere_vpn_cli'
no_transport help

run status 0 "$product_cli" status
expect_line status '^Service: available$'
no_transport status

# A pipe that stays open a while with nothing in it, then brings the next line: the reader peeks
# and waits rather than reading the end of the input.
mkfifo "$work/in.session"
{ printf 'status\n'; sleep 2; printf 'quit\n'; } >"$work/in.session" &
writer=$!
run session 0 "$product_cli" session
wait "$writer" || true
expect_line session '^Service: available$'
no_transport session

run disconnect 0 "$product_cli" disconnect
expect_line disconnect '^Disconnected. Normal network access is restored.$'
no_transport disconnect
[ "$(heard DISCONNECT)" -ge 1 ] || fail "the service heard no DISCONNECT: $(commands)"

# The control: a command that goes to the API loads the module (only where no address but
# loopback can be reached, so that nothing leaves the machine).
if [ -z "$(ip -o link show up 2>/dev/null | grep -v ' lo:')" ]; then
  run locations 1 "$product_cli" locations
  [ -n "$(transport_modules locations | grep '^http_transport')" ] ||
    fail "locations did not load data/http_transport.dll: $(cat "$work/modules.locations" | tr '\n' ' ')"
  if grep -q 'HTTPS transport could not be loaded' "$work/out.locations" "$work/stderr.locations"; then
    fail "locations: the transport module could not be loaded"
    sed 's/^/  | /' "$work/out.locations" "$work/stderr.locations" >&2
  fi
else
  echo "not in a namespace with only loopback up: the product's locations is left out"
fi

# --- 2. The same commands with the simulators' places ---
state=$work/state
mkdir -p "$state"
places=(--api-url "$api" --ca-file "$(windows_path "$work/api.pem")" --state-dir "$(windows_path "$state")")

run demo-locations 0 "$demo_cli" "${places[@]}" locations --json
[ "$(served guest/list)" -ge 1 ] || fail "the API served no catalog"
id=$(jq -r '.[0].id // empty' "$work/out.demo-locations" 2>/dev/null || true)
[ -n "$id" ] || fail "locations --json gave no location: $(head -c 400 "$work/out.demo-locations")"
country=$(jq -r '.[0].country_code // empty' "$work/out.demo-locations" 2>/dev/null || true)

run demo-connect 0 "$demo_cli" "${places[@]}" connect "$id"
expect_line demo-connect '^Connected to '
[ "$(heard CONNECT)" -eq 1 ] || fail "the service heard $(heard CONNECT) CONNECTs, not one"
read -r _ heard_id heard_country <<<"$(commands | grep '^CONNECT' | tail -n 1)"
[ "$heard_id" = "$id" ] || fail "the service heard CONNECT $heard_id, not $id"
if [ -n "$country" ]; then
  [ "$heard_country" = "${country^^}" ] || fail "the service heard country $heard_country, not ${country^^}"
fi
grep -q "\"lastServerId\"" "$state/preferences.json" ||
  fail "the connected location was not stored"

mkfifo "$work/in.demo-session"
{ printf 'status\nwait 1\n'; sleep 1; printf 'disconnect\nquit\n'; } >"$work/in.demo-session" &
writer=$!
run demo-session 0 "$demo_cli" "${places[@]}" session
wait "$writer" || true
expect_line demo-session '^Service: available$'
expect_line demo-session '^Disconnected. Normal network access is restored.$'
[ "$(heard DISCONNECT)" -ge 2 ] || fail "the session's disconnect did not reach the service: $(commands)"

run demo-update 0 "$demo_cli" "${places[@]}" update
[ "$(served app/version)" -ge 1 ] || fail "the API served no version report"

run demo-usage 2 "$demo_cli" "${places[@]}" connect 1 2
echo "the service heard: $(commands | tr '\n' ',' | sed 's/,$//')"
exit "$failed"
