#!/usr/bin/env bash
# Runs the real quillmere_vpn.exe of the Windows build under Wine, on the virtual display that the
# Wine runner provides, as a Windows user would start it:
#   - "--private-vpn-acceptance" ends it at once with exit code 64 and shows no window;
#   - a plain start opens the window, centred in the screen's work area, and it paints;
# A screenshot of the screen goes to SCREENSHOT.
#   wine_window_test.sh WINE_RUNNER QUILLMERE_VPN_EXE SCREENSHOT
set -euo pipefail

runner=$1
program=$2
screenshot=$3

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The runner starts the Wine server and its virtual display on first use.
DISPLAY=$("$runner" --display)
export DISPLAY

code=0
"$runner" "$program" --private-vpn-acceptance </dev/null >/dev/null 2>&1 || code=$?
[ "$code" -eq 64 ] || fail "--private-vpn-acceptance ended with $code, not 64"

# The top-level window of the program: "ID WIDTHxHEIGHT+X+Y" of the first mapped window whose
# title is the product's.
window_geometry() {
  xwininfo -root -tree 2>/dev/null |
    sed -n 's/^ *\(0x[0-9a-f]*\) "QuillmereVPN": .* \([0-9]*x[0-9]*+[0-9-]*+[0-9-]*\) .*$/\1 \2/p' |
    head -n 1
}

"$runner" "$program" </dev/null >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

geometry=""
for _ in $(seq 1 300); do
  geometry=$(window_geometry)
  if [ -n "$geometry" ]; then break; fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended before it showed its window"
  sleep 0.1
done
[ -n "$geometry" ] || fail "no window titled QuillmereVPN appeared"
read -r window size_position <<<"$geometry"
echo "window $window at $size_position"

# Centred in the work area (the whole 1920 by 1080 screen: the virtual desktop has no task bar),
# 1100 by 800 at most.
[ "$size_position" = "1100x800+410+140" ] || fail "the window is at $size_position, not 1100x800+410+140"

# It paints: give it a moment for its first frames, then look at the screen.
sleep 2
import -display "$DISPLAY" -window root "$screenshot"
colours=$(convert "$screenshot" -crop 1100x800+410+140 +repage -unique-colors -format '%w' info:)
[ "$colours" -gt 50 ] || fail "the window shows only $colours colours"

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
trap - EXIT
echo "the window opened centred and painted"
