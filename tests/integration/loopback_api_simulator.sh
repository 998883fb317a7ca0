# shellcheck shell=bash
# Sourced by the test scripts that need the build machine's API simulator on loopback.

# wait_until SECONDS COMMAND...: runs COMMAND every 0.2 seconds until it succeeds; fails after
# SECONDS. Limits are generous: a busy machine's Wine can be slow, a broken run is bounded.
wait_until() {
  local limit=$1 tick
  shift
  for ((tick = 0; tick < limit * 5; tick++)); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# start_api_simulator SIMULATOR WORK [SIMULATOR ARGUMENTS...]: starts the API simulator on
# 127.0.0.1 with a certificate of its own in WORK/api.pem, its output in WORK/api.out and
# WORK/api.log, and waits up to 30 seconds until it listens. Sets `api_pid`, `api_port` and
# `api_url` (the API's base address); returns 1 with the simulator's log on standard error when it
# does not start.
start_api_simulator() {
  local simulator=$1 work=$2
  shift 2
  if [ ! -x "$simulator" ]; then
    echo "the API simulator of the build machine is missing: $simulator" >&2
    return 1
  fi
  # The files exist before the simulator starts: its own redirections happen only once it runs.
  : >"$work/api.out"
  : >"$work/api.log"
  "$simulator" --cert-out "$work/api.pem" "$@" >"$work/api.out" 2>"$work/api.log" &
  api_pid=$!
  local tick
  for ((tick = 0; tick < 150; tick++)); do
    if grep -q '^listening 127.0.0.1 ' "$work/api.out" && [ -s "$work/api.pem" ]; then
      api_port=$(sed -n 's/^listening 127.0.0.1 \([0-9]*\)$/\1/p' "$work/api.out")
      api_url=https://127.0.0.1:$api_port/api/v1
      return 0
    fi
    kill -0 "$api_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "the API simulator did not start: $(cat "$work/api.log")" >&2
  return 1
}

# stop_api_simulator: ends the simulator started by start_api_simulator, if any.
stop_api_simulator() {
  if [ -n "${api_pid:-}" ]; then
    kill "$api_pid" 2>/dev/null || true
    wait "$api_pid" 2>/dev/null || true
    api_pid=""
  fi
}
