#!/usr/bin/env bash
# The demo's run: every way out leaves no simulator, window or virtual display behind and removes
# its folder; two demos run side by side; an unknown key names the keys.
#
#   demo_run_test.sh CASE RUN_DEMO BIN_FOLDER
#
# CASE: quit (an unknown key, then q), faults (each key of the menu), interrupt (Ctrl-C), window-ends (the window program ends),
# window-closed (the window's own close button on the virtual display, and the printed picture command),
# two-at-once, simulator-fails (the service simulator cannot start).
set -euo pipefail
# Each demo runs as a job of its own, as from a terminal: its own process group, Ctrl-C not ignored.
set -m
case_name=$1
run_demo=$2
bin=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qm-demo-test.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$scratch"/*.out; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# Starts demo number `n` with its keys read from a FIFO; its output goes to $scratch/n.out.
start_demo() {
  local n=$1
  mkfifo "$scratch/$n.keys"
  # The demos' own folders go under $scratch/n, so that this test sees exactly its own.
  mkdir "$scratch/$n"
  TMPDIR=$scratch/$n bash "$run_demo" "$bin" <"$scratch/$n.keys" >"$scratch/$n.out" 2>&1 &
  pids[n]=$!
  exec {fd}>"$scratch/$n.keys"
  eval "keys_$n=$fd"
}

send_key() {
  local n=$1 key=$2 fd
  eval "fd=\$keys_$n"
  printf '%s' "$key" >&"$fd"
}

# Waits up to `seconds` until the output of demo `n` holds `text`.
await_output() {
  local n=$1 text=$2 seconds=${3:-90}
  for _ in $(seq $((seconds * 10))); do
    if grep -qF -- "$text" "$scratch/$n.out" 2>/dev/null; then return 0; fi
    if ! kill -0 "${pids[n]}" 2>/dev/null; then fail "demo $n ended before saying: $text"; fi
    sleep 0.1
  done
  fail "demo $n did not say in time: $text"
}

# The demo's folder, from where it says its diagnostics go.
folder_of() {
  sed -n "s|^The window's diagnostics go to \(.*\)/window.log;.*|\1|p" "$scratch/$1.out"
}

# Waits for demo `n` to end; its exit code lands in `code`.
await_end() {
  local n=$1
  code=0
  wait "${pids[n]}" || code=$?
  unset "pids[n]"
}

# Nothing of demo `n` runs any more and its folder is gone.
expect_clean() {
  local n=$1 folder=$2
  [ -n "$folder" ] || fail "demo $n never named its folder"
  [ ! -e "$folder" ] || fail "demo $n left its folder $folder"
  local leftover
  leftover=$(find "$scratch/$n" -mindepth 1 -maxdepth 1)
  [ -z "$leftover" ] || fail "demo $n left behind: $leftover"
  if ps -eo args= | grep -F -- "$folder" | grep -v grep >/dev/null; then
    ps -eo pid=,args= | grep -F -- "$folder" | grep -v grep >&2
    fail "demo $n left processes behind"
  fi
}

case $case_name in
  quit)
    start_demo 1
    await_output 1 "Press Ctrl-C to end the demo"
    folder=$(folder_of 1)
    # The window is up and photographed on the virtual display.
    for _ in $(seq 300); do [ -s "$folder/window.png" ] && break; sleep 0.1; done
    [ -s "$folder/window.png" ] || fail "no screenshot of the window in $folder"
    grep -qF "No display found: the window runs on the virtual display" "$scratch/1.out" ||
      fail "the demo did not say where the virtual display is"
    send_key 1 x
    await_output 1 "Unknown key 'x'. Keys: d drop the tunnel"
    send_key 1 q
    await_end 1
    [ "$code" -eq 0 ] || fail "q ended the demo with exit code $code"
    expect_clean 1 "$folder"
    ;;
  faults)
    # Each key reaches the service simulator, whose record shows it; a fault that cannot apply
    # says why.
    start_demo 1
    await_output 1 "Press Ctrl-C to end the demo"
    folder=$(folder_of 1)
    press() {
      local key=$1 said=$2
      send_key 1 "$key"
      await_output 1 "$said" 30
    }
    press d "No tunnel is up or coming up: nothing to drop."
    press s "The service stopped: its readiness check fails"
    press e "The service is stopped: press r to start it again."
    press r "The service runs again."
    press r "The service is already running."
    press e "The service reported an error."
    grep '^control ' "$folder/service.record" >"$scratch/controls"
    expected=$(printf '%s\n' "control ignored drop" "control stop" "control ignored error The VPN engine stopped unexpectedly" \
      "control start" "control ignored start" "control error The VPN engine stopped unexpectedly")
    [ "$(cat "$scratch/controls")" = "$expected" ] || fail "the record shows: $(cat "$scratch/controls")"
    send_key 1 q
    await_end 1
    [ "$code" -eq 0 ] || fail "q ended the demo with exit code $code"
    expect_clean 1 "$folder"
    ;;
  interrupt)
    start_demo 1
    await_output 1 "Press Ctrl-C to end the demo"
    folder=$(folder_of 1)
    # Ctrl-C reaches the whole foreground group: the demo and the simulators.
    kill -INT -- "-${pids[1]}"
    await_end 1
    [ "$code" -eq 130 ] || fail "Ctrl-C ended the demo with exit code $code"
    expect_clean 1 "$folder"
    ;;
  window-ends)
    start_demo 1
    await_output 1 "Press Ctrl-C to end the demo"
    folder=$(folder_of 1)
    window=$(ps -eo pid=,args= | grep -F -- "quillmere_vpn_demo --service-dir $folder/" |
      grep -v grep | awk '{print $1}' | head -n1)
    [ -n "$window" ] || fail "no window program found"
    kill -TERM "$window"
    await_end 1
    expect_clean 1 "$folder"
    ;;
  window-closed)
    start_demo 1
    await_output 1 "Press Ctrl-C to end the demo"
    folder=$(folder_of 1)
    # The picture command works as printed.
    picture=$(sed -n 's/^To take a picture of it now: //p' "$scratch/1.out")
    [ -n "$picture" ] || fail "no picture command printed"
    eval "env $picture" || fail "the printed picture command failed: $picture"
    [ -s "$folder/now.png" ] || fail "the picture command wrote no picture"
    # The close button at the right end of the title bar, clicked as a user would.
    display=$(sed -n 's/^No display found: the window runs on the virtual display \(:[0-9]*\) .*/\1/p' \
      "$scratch/1.out")
    export DISPLAY=$display XAUTHORITY=$folder/Xauthority
    window=""
    for _ in $(seq 100); do
      window=$(xdotool search --onlyvisible --name '^QuillmereVPN$' 2>/dev/null | head -n1 || true)
      [ -n "$window" ] && break
      sleep 0.1
    done
    [ -n "$window" ] || fail "the window is not on the display"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    sleep 2  # the first frame and the App's start
    xdotool mousemove --sync $((X + WIDTH - 22)) $((Y + 22))
    xdotool click 1
    await_end 1
    [ "$code" -eq 0 ] || fail "closing the window ended the demo with exit code $code"
    expect_clean 1 "$folder"
    ;;
  two-at-once)
    start_demo 1
    start_demo 2
    await_output 1 "Press Ctrl-C to end the demo"
    await_output 2 "Press Ctrl-C to end the demo"
    first=$(folder_of 1)
    second=$(folder_of 2)
    [ "$first" != "$second" ] || fail "both demos use $first"
    for n in 1 2; do
      grep -q '^== Connect to the default location ==' "$scratch/$n.out" || fail "demo $n: no connect"
      grep -q 'exit code' "$scratch/$n.out" && fail "demo $n: a command-line step failed"
    done
    send_key 1 q
    send_key 2 q
    await_end 1
    [ "$code" -eq 0 ] || fail "demo 1 ended with exit code $code"
    await_end 2
    [ "$code" -eq 0 ] || fail "demo 2 ended with exit code $code"
    expect_clean 1 "$first"
    expect_clean 2 "$second"
    ;;
  simulator-fails)
    # The programs of the build, but a service simulator that cannot start.
    broken=$scratch/bin
    mkdir "$broken"
    for f in "$bin"/*; do ln -s "$f" "$broken/"; done
    rm "$broken/service_simulator"
    printf '#!/bin/sh\necho "cannot make the socket" >&2\nexit 1\n' >"$broken/service_simulator"
    chmod 755 "$broken/service_simulator"
    bin=$broken
    start_demo 1
    await_end 1
    [ "$code" -eq 1 ] || fail "a failed simulator ended the demo with exit code $code"
    grep -qF "The service simulator did not start:" "$scratch/1.out" || fail "no reason given"
    grep -qF "cannot make the socket" "$scratch/1.out" || fail "the simulator's words are missing"
    leftover=$(find "$scratch/1" -mindepth 1 -maxdepth 1)
    [ -z "$leftover" ] || fail "left behind: $leftover"
    if ps -eo args= | grep -F -- "$scratch/1/" | grep -v grep >/dev/null; then
      fail "the API simulator was left running"
    fi
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
