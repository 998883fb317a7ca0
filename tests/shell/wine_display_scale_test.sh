#!/usr/bin/env bash
# Runs the display scaling test program under Wine at 120, 144 and 192 DPI (125, 150 and 200 per
# cent), set as Windows keeps it (HKCU\Control Panel\Desktop, LogPixels). A Windows program reads
# the value when it starts, so the Wine server and its desktop stay up between the runs. The
# value is removed again at the end (96 DPI), whatever the outcome.
#   wine_display_scale_test.sh WINE_RUNNER PROGRAM [DPI...]
set -euo pipefail

runner=$1
program=$2
shift 2
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(120 144 192)

key='HKCU\Control Panel\Desktop'
restore() { "$runner" reg delete "$key" /v LogPixels /f </dev/null >/dev/null 2>&1 || true; }
trap restore EXIT

failed=()
for dpi in "${dpis[@]}"; do
  echo "== $dpi DPI"
  "$runner" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
  start=$(date +%s.%N)
  code=0
  "$runner" "$program" -platform windows </dev/null || code=$?
  printf 'took %.1f s\n' "$(echo "$(date +%s.%N) - $start" | bc)"
  [ "$code" -eq 0 ] || failed+=("$dpi")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED at ${failed[*]} DPI" >&2
  exit 1
fi
