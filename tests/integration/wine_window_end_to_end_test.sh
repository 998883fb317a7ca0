#!/usr/bin/env bash
# The Windows window program end to end under Wine, driven from outside as a user would drive it, on
# the virtual display of the Wine runner:
#   - the service simulator runs as the registered Windows service "QuillmereVPN" and the API
#     simulator on the build machine; the demo's window program (the product's start, App, screens
#     and wiring, with the API's address, its certificate and the preferences folder given in code)
#     opens centred, loads the catalog over Schannel, connects when its connect control is clicked
#     (the orbit disc turns teal, the service hears a CONNECT for a location of that catalog) and
#     disconnects when it is clicked again (the disc is idle orange again, the service hears a
#     DISCONNECT); the theme toggle then gives the light theme, for its pictures;
#   - the real quillmere_vpn.exe, started twice: the second copy ends with exit code 0 and the
#     first copy's window stays and comes to the front, over another program's window.
# Pictures of the screen go to OUTPUT_DIR.
#   wine_window_end_to_end_test.sh WINE_RUNNER CONTROL_EXE SIMULATOR_EXE DEMO_EXE PRODUCT_EXE
#                                  API_SIMULATOR OUTPUT_DIR
set -euo pipefail

runner=$1
control=$2
simulator=$3
demo=$4
product=$5
api_simulator=$6
output=$7

# A failure leaves a picture of the screen as it was.
fail() {
  echo "FAILED: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then import -display "$DISPLAY" -window root "$output/failure.png" || true; fi
  exit 1
}
mkdir -p "$output"
rm -f "$output"/*.png

work=$(mktemp -d)
record=$work/service.record
api_pid=""
window_pids=()
# shellcheck source=wine_simulator_service.sh
. "$(dirname "$0")/wine_simulator_service.sh"
# shellcheck source=loopback_api_simulator.sh
. "$(dirname "$0")/loopback_api_simulator.sh"
cleanup() {
  local pid
  for pid in "${window_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${window_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  service remove QuillmereVPN || true
  stop_api_simulator
  rm -rf "$work"
}
trap cleanup EXIT

# The runner starts the Wine server and its virtual display (1920 by 1080) on first use.
DISPLAY=$("$runner" --display)
export DISPLAY

# --- The simulators ---
start_api_simulator "$api_simulator" "$work" --locations 24 --seed 7 ||
  fail "the API simulator did not start"
api=$api_url

start_simulator_service "$simulator" "$record" --connect-delay-ms 300 ||
  fail "the simulator service did not start and listen"

# --- The screen, seen from outside ---
# "ID WIDTHxHEIGHT+X+Y" of every top-level window titled "QuillmereVPN", topmost first.
product_windows() {
  xwininfo -root -children 2>/dev/null |
    sed -n 's/^ *\(0x[0-9a-f]*\) "QuillmereVPN": .* \([0-9]*x[0-9]*+[0-9-]*+[0-9-]*\) .*$/\1 \2/p'
}
# "ID WIDTHxHEIGHT+X+Y" of the top-level windows in stacking order, topmost first (no window
# manager: the root window's children).
stacking() {
  xwininfo -root -children 2>/dev/null |
    sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*x[0-9]*+[0-9-]*+[0-9-]*\) .*$/\1 \2/p'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# The window opens centred in the work area (the whole screen: the virtual desktop has no task
# bar), 1100 by 800.
readonly window_x=410 window_y=140
readonly window_w=1100 window_h=800
readonly window_size=${window_w}x$window_h
# The theme toggle of the title bar, in the window's coordinates.
readonly toggle_dx=940 toggle_dy=21

grab() { import -display "$DISPLAY" -window root "$1"; }
# The window's part of a screen grab.
grab_window() {
  grab "$work/screen.png"
  convert "$work/screen.png" -crop "$window_size+$window_x+$window_y" +repage "$1"
}
# The mean colour "R G B" (0 to 255) of the 7 by 7 pixels around (X, Y) of picture FILE.
colour_at() {
  convert "$1" -crop "7x7+$(($2 - 3))+$(($3 - 3))" +repage -scale '1x1!' \
    -format '%[fx:round(255*r)] %[fx:round(255*g)] %[fx:round(255*b)]' info:
}

# The orbit disc, found on the screen by its colour: the largest patch in the disc's middle
# gradient stop (#E8622A idle, #14B8A6 connected), which must be the disc's 164 by 164 circle.
# Sets disc_x and disc_y (its centre, in the window's coordinates); fails when no such disc shows.
disc_x=0 disc_y=0
declare -A tone_colour=([orange]='#E8622A' [teal]='#14B8A6')
find_disc() {
  local picture=$work/disc.png blob size x y w h
  grab_window "$picture"
  blob=$(convert "$picture" -fuzz 22% -fill white -opaque "${tone_colour[$1]}" -fuzz 0 \
    -fill black +opaque white -define connected-components:verbose=true \
    -connected-components 8 null: |
    awk '/srgb\(255,255,255\)|gray\(255\)/ {print $4, $2}' | sort -n -r | head -n 1)
  size=${blob#* }
  [[ $size =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  ((w >= 150 && w <= 180 && h >= 150 && h <= 180)) || return 1
  disc_x=$((x + w / 2)) disc_y=$((y + h / 2))
}
# The glow around the disc, there only while the control has an action (a location is chosen):
# just outside the disc's edge the page is tinted with the glow's orange.
glowing() {
  local r g b
  find_disc orange || return 1
  read -r r g b < <(colour_at "$work/disc.png" $((disc_x - 88)) "$disc_y")
  ((r > b + 25))
}
# Whether the page is drawn in the light theme: the title bar and the page between the orbit and
# the location card.
light_page() {
  local picture=$work/page.png r g b point
  grab_window "$picture"
  for point in "250 20" "580 300"; do
    read -r r g b < <(colour_at "$picture" $point)
    ((r > 200 && g > 200 && b > 200)) || return 1
  done
}
click() {
  xdotool mousemove --sync $((window_x + $1)) $((window_y + $2))
  xdotool click 1
}
click_disc() {
  echo "clicking the disc at $disc_x,$disc_y"
  click "$disc_x" "$disc_y"
}

# The commands the service heard, in order ("CONNECT 7 DE", "DISCONNECT", ...).
commands() {
  sed -n 's/^recv [0-9]* \(.*\)$/\1/p' "$record" |
    jq -r 'select(.cmd != "HELLO" and .cmd != "STATUS")
           | if .cmd == "CONNECT" then "CONNECT \(.server_id) \(.country)" else .cmd end'
}
heard_count() { commands | grep -c "^$1" || true; }

# --- The demo window: catalog, connect, disconnect ---
state=$work/state
mkdir -p "$state"
"$runner" "$demo" --api-url "$api" --ca-file "$(windows_path "$work/api.pem")" \
  --state-dir "$(windows_path "$state")" </dev/null >"$work/demo.log" 2>&1 &
window_pids+=($!)
window_shown() { [ -n "$(product_windows)" ]; }
wait_until 120 window_shown || fail "no window titled QuillmereVPN appeared: $(cat "$work/demo.log")"
read -r demo_window geometry <<<"$(product_windows | head -n 1)"
echo "the window $demo_window is at $geometry"
[ "$geometry" = "$window_size+$window_x+$window_y" ] ||
  fail "the window is at $geometry, not $window_size+$window_x+$window_y"

# The catalog and the update report arrive over Schannel (the update notice moves the page down);
# with a default location chosen the control gets its action, and with it its glow.
served() { grep -q "GET /api/v1/$1" "$work/api.log"; }
wait_until 120 served guest/list || fail "the window never asked for the catalog: $(cat "$work/api.log")"
wait_until 120 served app/version || fail "the window never asked for the update report"
wait_until 60 glowing || fail "the connect control never showed with its action (an idle, glowing disc)"
# The disc sits in the left three fifths of the page, under the update notice.
((disc_x > 280 && disc_x < 380 && disc_y > 400 && disc_y < 510)) ||
  fail "the disc is at $disc_x,$disc_y, not where the home screen puts it"
grab_window "$output/home-disconnected-dark.png"

# connect_and_disconnect N: clicks the idle disc, waits for the Nth CONNECT and the teal disc,
# takes the picture of the connected window, clicks the disc again and waits for the Nth
# DISCONNECT and the idle disc.
connect_and_disconnect() {
  local n=$1 theme=$2
  connected() { [ "$(heard_count CONNECT)" -ge "$n" ]; }
  disconnected() { [ "$(heard_count DISCONNECT)" -ge "$n" ]; }
  find_disc orange || fail "no idle disc to click"
  click_disc
  wait_until 60 connected || fail "the service heard no CONNECT: $(commands)"
  wait_until 60 find_disc teal || fail "the disc did not turn teal"
  sleep 1
  grab_window "$output/home-connected-$theme.png"
  find_disc teal || fail "the teal disc went"
  click_disc
  wait_until 60 disconnected || fail "the service heard no DISCONNECT: $(commands)"
  wait_until 60 find_disc orange || fail "the disc did not return to idle orange"
}
connect_and_disconnect 1 dark

# The location connected to is one of the catalog that the simulator serves.
read -r _ server_id country <<<"$(commands | grep '^CONNECT' | head -n 1)"
installation=$(printf '%064d' 0)
token=$(curl -sf --cacert "$work/api.pem" -H 'Content-Type: application/json' \
  -d "{\"platform\":\"windows\",\"installation_id\":\"$installation\"}" "$api/guest/session" |
  jq -r .token)
offered=$(curl -sf --cacert "$work/api.pem" -H "Authorization: Bearer $token" "$api/guest/list" |
  jq --argjson id "$server_id" --arg country "$country" \
    '[.servers[] | select(.id == $id and (.country_code | ascii_upcase) == $country)] | length')
[ "$offered" = 1 ] || fail "CONNECT $server_id $country is not a location of the catalog"
echo "connected to location $server_id ($country) of the catalog"

# The light theme, from the title bar's toggle: the whole window turns light.
click "$toggle_dx" "$toggle_dy"
wait_until 30 light_page || fail "the window did not turn light after the theme toggle"
wait_until 30 find_disc orange || fail "no idle disc in the light theme"
grab_window "$output/home-disconnected-light.png"
connect_and_disconnect 2 light
echo "the service heard: $(commands | tr '\n' ',' | sed 's/,$//')"
heard_in_order=$(commands | sed 's/^CONNECT .*/CONNECT/' | tr '\n' ' ')
[ "$heard_in_order" = "CONNECT DISCONNECT CONNECT DISCONNECT " ] ||
  fail "the service heard $heard_in_order, not two connects each followed by a disconnect"

kill "${window_pids[0]}" 2>/dev/null || true
wait "${window_pids[0]}" 2>/dev/null || true
demo_gone() { [ -z "$(product_windows)" ]; }
wait_until 30 demo_gone || fail "the demo's window stayed after the demo ended"

# --- The real program twice: the second start brings the first window forward ---
"$runner" "$product" </dev/null >/dev/null 2>&1 &
first_pid=$!
window_pids+=("$first_pid")
wait_until 120 window_shown || fail "quillmere_vpn.exe showed no window"
read -r first_window geometry <<<"$(product_windows | head -n 1)"
[ "$geometry" = "$window_size+$window_x+$window_y" ] ||
  fail "quillmere_vpn.exe's window is at $geometry, not $window_size+$window_x+$window_y"

# Another program's window over it.
"$runner" notepad </dev/null >/dev/null 2>&1 &
window_pids+=($!)
# The shown windows above the window ID that cover part of it, topmost first. (Windows that do
# not overlap it, such as Wine's own tray window in a corner, may lie anywhere.)
windows_over() {
  local target=$1 id geometry w h x y
  while read -r id geometry; do
    [ "$id" = "$target" ] && return 0
    [[ $geometry =~ ^([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)$ ]] || continue
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    ((x < window_x + window_w && x + w > window_x && y < window_y + window_h && y + h > window_y)) ||
      continue
    if viewable "$id"; then echo "$id"; fi
  done < <(stacking)
}
other_on_top() { [ -n "$(windows_over "$first_window")" ]; }
wait_until 60 other_on_top || fail "no other window came over quillmere_vpn.exe's window"
grab "$output/second-start-before.png"

code=0
timeout 120 "$runner" "$product" </dev/null >/dev/null 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "the second quillmere_vpn.exe ended with $code, not 0"
kill -0 "$first_pid" 2>/dev/null || fail "the first quillmere_vpn.exe ended"
first_on_top() { [ -z "$(windows_over "$first_window")" ]; }
wait_until 30 first_on_top ||
  fail "the first window did not come to the front (over it: $(windows_over "$first_window"))"
[ "$(product_windows | wc -l)" -eq 1 ] || fail "more than one window titled QuillmereVPN"
grab "$output/second-start-after.png"
echo "the second start ended with 0 and brought the first window $first_window to the front"
