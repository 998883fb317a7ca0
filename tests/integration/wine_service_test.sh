#!/usr/bin/env bash
# Registers the service simulator as the Windows service "QuillmereVPN", starts it, runs the Windows
# test program of the service link against it under Wine, and removes the service.
#   wine_service_test.sh WINE_RUNNER CONTROL_EXE SIMULATOR_EXE TEST_EXE RECORD_FILE [test arguments...]
set -euo pipefail

runner=$1
control=$2
simulator=$3
tests=$4
record=$5
shift 5

# shellcheck source=wine_simulator_service.sh
. "$(dirname "$0")/wine_simulator_service.sh"

rm -f "$record"
trap 'service remove QuillmereVPN || true' EXIT
start_simulator_service "$simulator" "$record"

"$runner" "$tests" --simulator "$(windows_path "$simulator")" --record "$(windows_path "$record")" "$@"
