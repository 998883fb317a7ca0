#!/usr/bin/env bash
# Runs a Windows program of the MinGW build under Wine; CMake uses it as the cross-compiling
# emulator, so CTest runs the Windows tests through it. The Wine prefix lives in the build folder.
#
#   wine-run.sh PROGRAM [ARGS...]   runs PROGRAM, starting the Wine server first when it is not up
#   wine-run.sh --start             makes the prefix (once) and starts the Wine server with its
#                                   background processes; exit code 0 when they were already up
#                                   and 10 when this call started them
#   wine-run.sh --stop              ends the prefix's Wine server and every program in the prefix
#
# The first Windows program of a Wine server also starts Wine's background processes (services,
# plugplay, winedevice, ...), which keep that program's standard output and error open for as long
# as they run. Under CTest that is the pipe the test's result waits on, so the test would seem to
# hang. They are therefore always started here by a program of our own whose output goes nowhere.
set -euo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${QM_WINEPREFIX:-$script_dir/../build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"

# Wine's server works in a folder named after the prefix folder's device and inode, under a folder
# in /tmp whose name it keeps in the prefix's file "wineserver" (older Wine: /tmp/.wine-UID). It
# runs when a process works in that folder.
server_running() {
  local dev ino root dir proc
  read -r dev ino < <(stat -L -c '%d %i' "$WINEPREFIX")
  root="/tmp/.wine-$(id -u)"
  if [ -f "$WINEPREFIX/wineserver" ]; then root="/tmp/$(cat "$WINEPREFIX/wineserver")"; fi
  dir="$root/server-$(printf '%x' "$dev")-$(printf '%x' "$ino")"
  [ -S "$dir/socket" ] || return 1
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/cwd" 2>/dev/null)" = "$dir" ]; then return 0; fi
  done
  return 1
}

start() {
  (
    flock 9
    if server_running && [ -f "$WINEPREFIX/.prepared" ]; then exit 0; fi
    if [ ! -f "$WINEPREFIX/.prepared" ]; then
      wineboot --init </dev/null >/dev/null 2>&1 9>&-
      touch "$WINEPREFIX/.prepared"
    fi
    # A persistent server keeps every later start fast.
    wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    exit 10
  ) 9>"$WINEPREFIX/.lock"
}

case "${1:-}" in
  --start)
    start
    ;;
  --stop)
    if server_running; then
      wineserver -k </dev/null >/dev/null 2>&1 || true
      wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
    ;;
  *)
    start || [ $? -eq 10 ]
    exec wine "$@"
    ;;
esac
