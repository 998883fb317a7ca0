#!/usr/bin/env bash
# Runs a Windows program that makes windows through the Wine runner, with its output going to a
# file, and checks that no process still holds that file once the program has ended. A Wine
# process that the program started by the way (Wine's desktop or its background processes) would
# keep a test's output pipe open, and CTest would wait on it as if the test hung.
#   wine_output_test.sh WINE_RUNNER PROGRAM [ARGS...]
set -euo pipefail

runner=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output="$work/output"

code=0
"$runner" "$@" </dev/null >"$output" 2>&1 || code=$?
if [ "$code" -ne 0 ]; then
  cat "$output" >&2
  echo "FAILED: the program ended with $code" >&2
  exit 1
fi

# One quick look (a holder that is about to end must still be seen).
holders=""
for link in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$output" 2>/dev/null); do
  pid=${link#/proc/}
  pid=${pid%%/*}
  holders+=" $pid ($(cat "/proc/$pid/comm" 2>/dev/null))"
done
if [ -n "$holders" ]; then
  echo "FAILED: the program's output is still held by:$holders" >&2
  exit 1
fi
echo "no process holds the program's output"
