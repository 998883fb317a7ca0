#!/usr/bin/env bash
# Installs what is needed, builds the client and opens its window. Without a display it runs on a
# virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quillmere_vpn app quillmere_vpn_demo_cli \
  service_simulator quillmere_api_simulator

# Before the window: the command-line client against the service and API simulators, which run in
# a temporary folder for as long as the demo does.
bin=build/release/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-demo.XXXXXX")
service_pid=""
api_pid=""
window_pid=""

stop() {
  # The window runs in a process group of its own (with its virtual display, when there is one).
  if [ -n "$window_pid" ]; then kill -TERM -- "-$window_pid" 2>/dev/null || true; fi
  for pid in $service_pid $api_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $window_pid $service_pid $api_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The service's runtime folder: owned by this user, writable by nobody else.
mkdir -m 755 "$work/service" "$work/state"
"$bin/service_simulator" --dir "$work/service" --record "$work/service.record" \
  --connect-delay-ms 800 >"$work/service.log" 2>&1 &
service_pid=$!
"$bin/quillmere_api_simulator" --locations 24 --seed 7 --cert-out "$work/api.pem" \
  >"$work/api.log" 2>&1 &
api_pid=$!

# Waits up to 20 seconds until the simulator `pid` has written `pattern` to `file`.
await() {
  local pid=$1 file=$2 pattern=$3 name=$4
  for _ in $(seq 200); do
    if grep -q "$pattern" "$file" 2>/dev/null; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "The $name did not start:" >&2
      cat "$work"/*.log >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "The $name did not start in time." >&2
  exit 1
}
await "$service_pid" "$work/service.record" '^listening ' "service simulator"
await "$api_pid" "$work/api.log" '^listening 127.0.0.1 ' "API simulator"
port=$(sed -n 's/^listening 127.0.0.1 \([0-9]*\)$/\1/p' "$work/api.log")

demo_cli() {
  "$bin/quillmere_vpn_demo_cli" --service-dir "$work/service" \
    --api-url "https://127.0.0.1:$port/api/v1" --ca-file "$work/api.pem" \
    --state-dir "$work/state" "$@"
}
step() {
  printf '\n== %s ==\n' "$1"
  shift
  local code=0
  demo_cli "$@" || code=$?
  if [ "$code" -ne 0 ]; then echo "(exit code $code)"; fi
}
step "The service's status" status
step "The locations, fastest first" locations
step "Connect to the default location" connect
sleep 3
step "The service's status while connected" status
step "Disconnect" disconnect

printf '\n== The window ==\n'
client=$bin/quillmere_vpn
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on a virtual display (Xvfb)."
  setsid xvfb-run -a -f "$work/Xauthority" -s "-screen 0 1920x1080x24" "$client" "$@" &
else
  setsid "$client" "$@" &
fi
window_pid=$!
code=0
wait "$window_pid" || code=$?
window_pid=""
exit "$code"
