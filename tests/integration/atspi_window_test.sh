#!/usr/bin/env bash
# The window program driven from outside through the accessibility bus, as a screen reader drives
# it: on a virtual display of its own, with a session bus and the accessibility bus of its own, the
# demo's window program runs against the service and API simulators, and a client of the
# accessibility interface (atspi_window_driver.py) reads and presses what the window exposes by
# accessible names and roles only.
#
#   atspi_window_test.sh SERVICE_SIMULATOR API_SIMULATOR WINDOW_PROGRAM DRIVER OUTPUT_DIR [ARGS]
#
# ARGS go to the driver (for instance --dump to print the tree of every screen).
set -euo pipefail
if [ $# -lt 5 ]; then
  echo "usage: atspi_window_test.sh SERVICE_SIMULATOR API_SIMULATOR WINDOW_PROGRAM DRIVER OUTPUT_DIR [ARGS]" >&2
  exit 2
fi
service_simulator=$1 api_simulator=$2 window_program=$3 driver=$4 output=$5
shift 5

for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "missing the Python bindings of the accessibility bus (python3-pyatspi)" >&2
  exit 1
fi

mkdir -p "$output"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-atspi.XXXXXX")
service_pid="" api_pid="" display_pid=""
stop() {
  for pid in $service_pid $api_pid $display_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $service_pid $api_pid $display_pid; do wait "$pid" 2>/dev/null || true; done
  cp "$work"/*.log "$work"/*.record "$output"/ 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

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

mkdir -m 700 "$work/runtime"
mkdir -m 755 "$work/service" "$work/state"
export XDG_RUNTIME_DIR=$work/runtime
# The driver stops the service through the simulator's control FIFO (held open here, on
# descriptor 3, for reading and writing, so that opening it never waits).
mkfifo -m 600 "$work/control"
exec 3<>"$work/control"
"$service_simulator" --dir "$work/service" --record "$work/service.record" \
  --connect-delay-ms 400 --control stdin <"$work/control" >"$work/service.log" 2>&1 3>&- &
service_pid=$!
"$api_simulator" --locations 12 --seed 7 --cert-out "$work/api.pem" >"$work/api.log" 2>&1 3>&- &
api_pid=$!

# A display of our own: only its abstract socket (the socket folder is shared by the machine), and
# only with the cookie in this folder.
cookie=$(mcookie)
touch "$work/Xauthority"
chmod 600 "$work/Xauthority"
xauth -q -f "$work/Xauthority" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
Xvfb -displayfd 4 -auth "$work/Xauthority" -nolisten tcp -nolisten unix -screen 0 1600x1000x24 \
  4>"$work/display" >"$work/display.log" 2>&1 3>&- &
display_pid=$!
await "$display_pid" "$work/display" '^[0-9]' "virtual display"
display=:$(head -n1 "$work/display")
xauth -q -f "$work/Xauthority" add "$display" MIT-MAGIC-COOKIE-1 "$cookie"
export DISPLAY=$display XAUTHORITY=$work/Xauthority

await "$service_pid" "$work/service.record" '^listening ' "service simulator"
await "$api_pid" "$work/api.log" '^listening 127.0.0.1 ' "API simulator"
port=$(sed -n 's/^listening 127.0.0.1 \([0-9]*\)$/\1/p' "$work/api.log")

# The session bus starts the accessibility bus on the first request for it; the window program
# joins it as a screen reader's presence would make it (the variable stands for the desktop's
# "assistive technologies on" setting).
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=0
unset QT_ACCESSIBILITY_DISABLED
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
dbus-run-session -- /usr/bin/python3 "$driver" --window-program "$window_program" \
  --service-dir "$work/service" --api-url "https://127.0.0.1:$port/api/v1" \
  --ca-file "$work/api.pem" --state-dir "$work/state" --service-record "$work/service.record" \
  --service-control "$work/control" --log "$work/window.log" "$@" 3>&-
