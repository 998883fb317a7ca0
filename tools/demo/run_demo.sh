#!/usr/bin/env bash
# Shows the client at work against the service and API simulators: the command-line client first,
# then the window, with a menu of faults in this terminal. Without a display the window runs on a
# virtual one (Xvfb) and is photographed every few seconds. Everything runs in a temporary folder
# of its own, so two demos can run at once; every way out (q, closing the window, Ctrl-C, a
# simulator that does not start) stops the simulators and removes the folder.
#
#   bash tools/demo/run_demo.sh BIN_FOLDER [WINDOW_ARGS]
#
# BIN_FOLDER holds the built programs (scripts/demo.sh builds them and passes build/PRESET/bin).
set -euo pipefail
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: run_demo.sh BIN_FOLDER [WINDOW_ARGS]" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-demo.XXXXXX")
service_pid=""
api_pid=""
window_pid=""
display_pid=""

stop() {
  # The window runs in a process group of its own.
  if [ -n "$window_pid" ]; then kill -TERM -- "-$window_pid" 2>/dev/null || true; fi
  for pid in $service_pid $api_pid $display_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $window_pid $service_pid $api_pid $display_pid; do wait "$pid" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The service's runtime folder: owned by this user, writable by nobody else. The simulator reads
# the fault commands of the menu from a FIFO held open by this script (descriptor 3).
mkdir -m 755 "$work/service" "$work/state"
# Qt's programs keep runtime files in a folder of their own; without one it would be made beside
# this demo's folder and outlive it.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime
fi
mkfifo -m 600 "$work/control"
# Opened for reading and writing, so that opening it never waits for the simulator.
exec 3<>"$work/control"
"$bin/service_simulator" --dir "$work/service" --record "$work/service.record" \
  --connect-delay-ms 800 --control stdin <"$work/control" >"$work/service.log" 2>&1 3>&- &
service_pid=$!
"$bin/quillmere_api_simulator" --locations 24 --seed 7 --cert-out "$work/api.pem" \
  >"$work/api.log" 2>&1 3>&- &
api_pid=$!

# Waits up to 20 seconds until the process `pid` has written `pattern` to `file`.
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
places=(--service-dir "$work/service" --api-url "https://127.0.0.1:$port/api/v1"
  --ca-file "$work/api.pem" --state-dir "$work/state")

# The demo's own command-line client, as the client's hints name it: it works while the demo runs.
client=$work/quillmere_vpn_cli
{
  echo '#!/usr/bin/env bash'
  printf 'exec %q' "$bin/quillmere_vpn_demo_cli"
  printf ' %q' "${places[@]}"
  echo ' --program "$0" "$@"'
} >"$client"
chmod 755 "$client"

step() {
  printf '\n== %s ==\n' "$1"
  shift
  local code=0
  "$client" "$@" 3>&- || code=$?
  if [ "$code" -ne 0 ]; then echo "(exit code $code)"; fi
}
step "The service's status" status
step "The locations, fastest first" locations
step "Connect to the default location" connect
sleep 3
step "The service's status while connected" status
step "Disconnect" disconnect

printf '\n== The window ==\n'
window_args=("${places[@]}")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A virtual display of our own, reachable only with the cookie in this demo's folder.
  cookie=$(mcookie)
  touch "$work/Xauthority"
  chmod 600 "$work/Xauthority"
  xauth -q -f "$work/Xauthority" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
  Xvfb -displayfd 4 -auth "$work/Xauthority" -nolisten tcp -screen 0 1920x1080x24 \
    4>"$work/display" >"$work/display.log" 2>&1 3>&- &
  display_pid=$!
  await "$display_pid" "$work/display" '^[0-9]' "virtual display"
  display=:$(head -n1 "$work/display")
  xauth -q -f "$work/Xauthority" add "$display" MIT-MAGIC-COOKIE-1 "$cookie"
  export DISPLAY=$display XAUTHORITY=$work/Xauthority
  window_args+=(--screenshots "$work/window.png")
  echo "No display found: the window runs on the virtual display $DISPLAY (Xvfb)."
  echo "To take a picture of it now: DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root $work/now.png"
  echo "A screenshot of the window is saved every 3 seconds to $work/window.png"
fi
setsid "$bin/quillmere_vpn_demo" "${window_args[@]}" "$@" >"$work/window.log" 2>&1 3>&- &
window_pid=$!
echo "The window's diagnostics go to $work/window.log; the service's record is $work/service.record"

keys="d drop the tunnel · e the service reports an error · s stop the service · r start it again · q quit"
echo "The window opens on its home screen with a location chosen: press Connect there, or choose"
echo "another location on the Locations screen. Closing the window ends the demo (on a desktop with"
echo "a tray area it goes to the tray, whose Exit ends the demo)."
echo "Keys, here in this terminal: $keys"
echo "Press Ctrl-C to end the demo"

# Sends one command to the service simulator and says what became of it.
fault() {
  local command=$1 said=$2 before
  before=$(grep -c '^control ' "$work/service.record" || true)
  printf '%s\n' "$command" >&3
  for _ in $(seq 20); do
    if [ "$(grep -c '^control ' "$work/service.record" || true)" -gt "$before" ]; then break; fi
    sleep 0.05
  done
  if grep '^control ' "$work/service.record" | tail -n1 | grep -q '^control ignored '; then
    case $command in
      drop) echo "No tunnel is up or coming up: nothing to drop." ;;
      start) echo "The service is already running." ;;
      *) echo "The service is stopped: press r to start it again." ;;
    esac
  else
    echo "$said"
  fi
}

menu=1
while kill -0 "$window_pid" 2>/dev/null; do
  key=""
  if [ "$menu" -eq 1 ]; then
    status=0
    read -r -s -n 1 -t 1 key || status=$?
    # The end of the input (not a time-out) ends the menu; the window goes on.
    if [ "$status" -ne 0 ] && [ "$status" -le 128 ]; then menu=0; fi
  else
    sleep 1
  fi
  case $key in
    "") ;;
    d) fault drop "The tunnel dropped; the service's protection still holds traffic: the window shows \"Recovery required\" and offers only Disconnect." ;;
    e) fault "error The VPN engine stopped unexpectedly" "The service reported an error." ;;
    s) fault stop "The service stopped: its readiness check fails (the settings screen says so)." ;;
    r) fault start "The service runs again." ;;
    q) exit 0 ;;
    *) echo "Unknown key '$key'. Keys: $keys" ;;
  esac
done
code=0
wait "$window_pid" || code=$?
window_pid=""
if [ "$code" -ne 0 ]; then
  # Its folder goes with the demo: say what it last wrote.
  echo "The window ended with exit code $code. Its last diagnostics:" >&2
  tail -n 20 "$work/window.log" >&2
fi
exit "$code"
