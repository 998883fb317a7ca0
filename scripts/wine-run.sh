#!/usr/bin/env bash
# Runs a Windows program of the MinGW build under Wine; CMake uses it as the cross-compiling
# emulator, so CTest runs the Windows tests through it. The Wine prefix lives in the build folder and
# is prepared once (wineboot, a persistent wineserver) before the first program runs.
set -euo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${QM_WINEPREFIX:-$script_dir/../build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"

(
  flock 9
  if [ ! -f "$WINEPREFIX/.prepared" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.prepared"
  fi
  # A persistent server keeps every later start fast; starting it again is harmless.
  wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX/.lock"

exec wine "$@"
