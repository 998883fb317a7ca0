#!/usr/bin/env bash
# Runs a Windows program of the MinGW build under Wine; CMake uses it as the cross-compiling
# emulator, so CTest runs the Windows tests through it. The Wine prefix lives in the build folder
# (QM_WINEPREFIX names another). Wine's debug channels are off; QM_WINEDEBUG sets them for a run
# (a test reads the modules a program loads with +loaddll).
#
#   wine-run.sh PROGRAM [ARGS...]   runs PROGRAM, starting the Wine server first when it is not up
#   wine-run.sh --start             makes the prefix (once) and starts the Wine server with its
#                                   background processes; exit code 0 when they were already up
#                                   and 10 when this call started them
#   wine-run.sh --display           starts them as --start does and prints the virtual display
#   wine-run.sh --stop              ends the prefix's Wine server, every program in the prefix and
#                                   the virtual display
#
# Every Windows program, with windows or without, draws on one virtual display (Xvfb, 1920 by
# 1080), started with the Wine server and kept for as long as it runs, so that every program of a
# run sees the same screen and nothing shows on the user's desktop.
#
# The first Windows program of a Wine server also starts Wine's background processes (services,
# plugplay, winedevice, ...), which keep that program's standard output and error open for as long
# as they run. Under CTest that is the pipe the test's result waits on, so the test would seem to
# hang. They are therefore always started here by a program of our own whose output goes nowhere,
# on a persistent server of our own: a server that Wine starts by itself (as wineboot does) ends a
# few seconds after its last program, and the next program then starts the background processes
# again on its own output. The server and the display must also live in the caller's network
# namespace: the server owns the Windows programs' sockets, and the display listens on an abstract
# socket only.
set -euo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${QM_WINEPREFIX:-$script_dir/../build/wineprefix}"
export WINEDEBUG="${QM_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
prefix_folder=$(cd "$WINEPREFIX" && pwd -P)

# Wine's server works in a folder named after the prefix folder's device and inode, under a folder
# in /tmp whose name it keeps in the prefix's file "wineserver" (older Wine: /tmp/.wine-UID).
# server_pid prints the process id of the server that works in that folder, if one runs.
server_pid() {
  local dev ino root dir proc
  read -r dev ino < <(stat -L -c '%d %i' "$WINEPREFIX")
  root="/tmp/.wine-$(id -u)"
  if [ -f "$WINEPREFIX/wineserver" ]; then root="/tmp/$(cat "$WINEPREFIX/wineserver")"; fi
  dir="$root/server-$(printf '%x' "$dev")-$(printf '%x' "$ino")"
  [ -S "$dir/socket" ] || return 1
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/cwd" 2>/dev/null)" = "$dir" ]; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

# The server is ours when it is the persistent one this script started (its process id in
# .server.pid) and it shares our network namespace.
own_server_running() {
  local pid
  pid=$(server_pid) || return 1
  [ -f "$WINEPREFIX/.server.pid" ] && [ "$(cat "$WINEPREFIX/.server.pid")" = "$pid" ] &&
    [ "$(readlink "/proc/$pid/ns/net")" = "$(readlink /proc/self/ns/net)" ]
}

# Ends the prefix's server, and with it every program in the prefix, and waits until it is gone.
stop_server() {
  if server_pid >/dev/null; then
    wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
  fi
  rm -f "$WINEPREFIX/.server.pid"
}

# Starts a persistent server and remembers its process id.
start_server() {
  local pid=""
  wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
  for _ in $(seq 1 100); do
    if pid=$(server_pid); then break; fi
    sleep 0.05
  done
  if [ -z "$pid" ]; then
    echo "wine-run.sh: the Wine server did not start" >&2
    return 1
  fi
  echo "$pid" >"$WINEPREFIX/.server.pid"
}

# The virtual display: its number in .display, its process id in .display.pid. It listens only on
# an abstract socket, which belongs to the network namespace it was started in: its clients must
# live there too, and no other run's display (or a clean-up of /tmp/.X11-unix) can come between.
display_running() {
  local pid
  [ -f "$WINEPREFIX/.display" ] && [ -f "$WINEPREFIX/.display.pid" ] || return 1
  pid=$(cat "$WINEPREFIX/.display.pid")
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] &&
    [ "$(readlink "/proc/$pid/ns/net")" = "$(readlink /proc/self/ns/net)" ]
}

start_display() {
  local number_file pid
  number_file=$(mktemp)
  # Xvfb picks a free display number and writes it to descriptor 3 once it accepts clients.
  setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -nolisten unix 3>"$number_file" \
    </dev/null >/dev/null 2>&1 9>&- &
  pid=$!
  for _ in $(seq 1 100); do
    if [ -s "$number_file" ]; then break; fi
    sleep 0.05
  done
  if [ ! -s "$number_file" ]; then
    kill "$pid" 2>/dev/null || true
    rm -f "$number_file"
    echo "wine-run.sh: the virtual display did not start" >&2
    return 1
  fi
  echo ":$(tr -d '[:space:]' <"$number_file")" >"$WINEPREFIX/.display"
  echo "$pid" >"$WINEPREFIX/.display.pid"
  rm -f "$number_file"
}

# Ends the prefix's display, in whichever network namespace it runs.
stop_display() {
  local pid
  if [ -f "$WINEPREFIX/.display.pid" ]; then
    pid=$(cat "$WINEPREFIX/.display.pid")
    if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
      kill "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$WINEPREFIX/.display" "$WINEPREFIX/.display.pid"
}

# Wine's desktop process (explorer.exe /desktop) is started by the first program that makes a
# window or asks for the desktop, and it too keeps that program's standard error open. It ends a
# second after the last program on the desktop ends, so under CTest one test after another would
# start it again on its own output. A console program of ours (cmd, waiting on a pipe nobody
# writes to) therefore starts it with its output going nowhere and keeps it up for as long as the
# server runs. They are found by the prefix in their environment.
prefix_process() {
  local pid prefix
  for pid in $(pgrep -x "$1"); do
    prefix=$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | sed -n 's/^WINEPREFIX=//p')
    if [ -n "$prefix" ] && [ "$(cd "$prefix" 2>/dev/null && pwd -P)" = "$prefix_folder" ]; then
      return 0
    fi
  done
  return 1
}

desktop_running() { prefix_process cmd.exe && prefix_process explorer.exe; }

start_desktop() {
  local keeper="$WINEPREFIX/.desktop-keeper"
  # A desktop process still up without the console program is ending (or belongs to a program
  # that runs now): the console program must be the one that starts it.
  for _ in $(seq 1 200); do
    if ! prefix_process explorer.exe; then break; fi
    sleep 0.05
  done
  [ -p "$keeper" ] || mkfifo "$keeper"
  # Opened for reading and writing, the pipe never ends.
  (cd "$WINEPREFIX" && exec setsid wine cmd <>"$keeper" >/dev/null 2>&1 9>&- &)
  for _ in $(seq 1 200); do
    if desktop_running; then break; fi
    sleep 0.05
  done
  if ! desktop_running; then
    echo "wine-run.sh: Wine's desktop process did not start" >&2
    return 1
  fi
  # The desktop process runs before its desktop window exists, and a program that asks for the
  # window meanwhile starts a desktop process of its own (on its own output). One more program of
  # ours waits until the window is there.
  wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
}

start() {
  (
    flock 9
    if own_server_running && [ -f "$WINEPREFIX/.made" ] && display_running; then
      if ! desktop_running; then
        DISPLAY=$(cat "$WINEPREFIX/.display")
        export DISPLAY
        start_desktop
      fi
      exit 0
    fi
    # Wine's desktop process keeps the display it started with: a new display needs a new server.
    stop_server
    display_running || { stop_display && start_display; }
    DISPLAY=$(cat "$WINEPREFIX/.display")
    export DISPLAY
    # A new prefix is made on a server of its own, which ends a few seconds after wineboot. A
    # program that crashes prints its backtrace and ends, rather than waiting in Wine's crash
    # dialog for someone to close it.
    if [ ! -f "$WINEPREFIX/.made" ]; then
      wineboot --init </dev/null >/dev/null 2>&1 9>&-
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >/dev/null 2>&1 9>&-
      wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
      touch "$WINEPREFIX/.made"
    fi
    start_server
    # The console program is the server's first program: it starts the background processes too.
    start_desktop
    # The server must still be the one started above.
    own_server_running || { echo "wine-run.sh: the Wine server ended while starting" >&2; exit 1; }
    exit 10
  ) 9>"$WINEPREFIX/.lock"
}

case "${1:-}" in
  --start)
    start
    ;;
  --display)
    start || [ $? -eq 10 ]
    cat "$WINEPREFIX/.display"
    ;;
  --stop)
    (
      flock 9
      stop_server
      stop_display
    ) 9>"$WINEPREFIX/.lock"
    ;;
  *)
    start || [ $? -eq 10 ]
    DISPLAY=$(cat "$WINEPREFIX/.display")
    export DISPLAY
    exec wine "$@"
    ;;
esac
