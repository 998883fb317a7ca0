#!/usr/bin/env bash
# Registers the service simulator as the Windows service "QuillmereVPN", starts it, runs the Windows
# test program of the service link against it under Wine, and removes the service.
#   wine_service_test.sh WINE_RUNNER CONTROL_EXE SIMULATOR_EXE TEST_EXE RECORD_FILE [test arguments...]
#
# The service is registered through advapi32 by a small program of ours rather than Wine's sc: in a
# new Wine prefix sc's exit codes and its console output are not dependable.
set -euo pipefail

runner=$1
control=$2
simulator=$3
tests=$4
record=$5
shift 5

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

service() { "$runner" "$control" "$@" </dev/null; }

service remove QuillmereVPN || true
rm -f "$record"
trap 'service remove QuillmereVPN' EXIT

# In a new Wine prefix the first start of a service can outlast the service manager's wait (the
# program's first load), so a service that fails to start is removed and registered again; a removed
# service can take a moment to go (error 1073 until then).
started=false
for _ in 1 2 3 4 5; do
  registered=false
  for _ in $(seq 1 50); do
    if service install QuillmereVPN "$(windows_path "$simulator") --service --record $(windows_path "$record")" 2>/dev/null; then
      registered=true
      break
    fi
    sleep 0.2
  done
  if $registered && service start QuillmereVPN; then
    started=true
    break
  fi
  service remove QuillmereVPN || true
done
$started || { echo "the simulator service did not start" >&2; exit 1; }
for _ in $(seq 1 100); do
  grep -q '^listening' "$record" 2>/dev/null && break
  sleep 0.1
done

"$runner" "$tests" --simulator "$(windows_path "$simulator")" --record "$(windows_path "$record")" "$@"
