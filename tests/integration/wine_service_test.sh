#!/usr/bin/env bash
# Registers the service simulator as the Windows service "QuillmereVPN" with Wine's sc, starts it,
# runs the Windows test program of the service link against it under Wine, and removes the service.
#   wine_service_test.sh WINE_RUNNER SIMULATOR_EXE TEST_EXE RECORD_FILE [test arguments...]
set -euo pipefail

runner=$1
simulator=$2
tests=$3
record=$4
shift 4

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

sc() { "$runner" sc "$@" </dev/null 2>/dev/null | tr -d '\r'; }

remove_service() {
  sc stop QuillmereVPN >/dev/null || true
  for _ in $(seq 1 50); do
    sc query QuillmereVPN | grep -q 'STOPPED\|1060\|does not exist' && break
    sleep 0.1
  done
  sc delete QuillmereVPN >/dev/null || true
}

remove_service
rm -f "$record"
trap remove_service EXIT

sc create QuillmereVPN binPath= "$(windows_path "$simulator") --service --record $(windows_path "$record")" \
  start= demand obj= LocalSystem >/dev/null
sc start QuillmereVPN >/dev/null
for _ in $(seq 1 100); do
  if sc query QuillmereVPN | grep -q RUNNING && [ -s "$record" ]; then
    break
  fi
  sleep 0.1
done
sc query QuillmereVPN | grep -q RUNNING || { echo "the simulator service did not start" >&2; exit 1; }

"$runner" "$tests" --simulator "$(windows_path "$simulator")" --record "$(windows_path "$record")" "$@"
