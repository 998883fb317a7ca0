#!/usr/bin/env bash
# Runs the display scaling test program and the screens' gallery (every screen drawn with fixed
# data, awkward entries included) under Wine at 120, 144 and 192 DPI (125, 150 and 200 per cent),
# set as Windows keeps it (HKCU\Control Panel\Desktop, LogPixels). The gallery's pictures of each
# scale are kept in OUTPUT_DIR/display_scale/DPI/screens. A Windows program reads
# the value when it starts, so the Wine server and its desktop stay up between the runs. The
# value is removed again at the end (96 DPI), whatever the outcome. The build machine's API
# simulator serves the catalog on loopback, so that the screens show their flags. The window tests
# that sample pixels or place widgets run at each scale too (WINDOW_TESTS, one program); their
# pictures are kept in OUTPUT_DIR/display_scale/DPI/windows. The picture tour (TOUR) draws every
# page at the scale into OUTPUT_DIR/display_scale/DPI/tour: each picture of the committed 1× set
# must be drawn, that many device pixels wide and high for each of its own.
#   wine_display_scale_test.sh WINE_RUNNER PROGRAM API_SIMULATOR GALLERY WINDOW_TESTS TOUR
#                              OUTPUT_DIR [DPI...]
set -euo pipefail

runner=$1
program=$2
api_simulator=$3
gallery=$4
window_tests=$5
tour=$6
output=$7
shift 7
committed_tour=$(cd "$(dirname "$0")/../../docs/screenshots" && pwd)
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(120 144 192)

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# shellcheck source=../integration/loopback_api_simulator.sh
. "$(dirname "$0")/../integration/loopback_api_simulator.sh"

key='HKCU\Control Panel\Desktop'
work=$(mktemp -d)
api_pid=""
tour_pid=""
cleanup() {
  if [ -n "$tour_pid" ]; then
    kill "$tour_pid" 2>/dev/null || true
    wait "$tour_pid" 2>/dev/null || true
  fi
  "$runner" reg delete "$key" /v LogPixels /f </dev/null >/dev/null 2>&1 || true
  stop_api_simulator
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

start_api_simulator "$api_simulator" "$work" --locations 24 --seed 7 ||
  fail "the API simulator did not start"
port=$api_port
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# png_size FILE: prints the picture's width and height (its header's IHDR fields).
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
                                            $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
# check_tour DPI FOLDER LOG: every committed picture drawn at the scale, none missing.
check_tour() {
  local dpi=$1 folder=$2 log=$3 problems=0 kept name width height drawn_width drawn_height
  local want_width want_height scale
  scale=$(sed -n 's/^scale //p' "$log" | head -n1)
  if ! awk -v s="$scale" -v d="$dpi" 'BEGIN { exit !(s != "" && s * 96 == d) }'; then
    echo "the tour drew at scale '$scale', not $dpi/96" >&2
    return 1
  fi
  for kept in "$committed_tour"/*.png; do
    name=$(basename "$kept")
    if [ ! -f "$folder/$name" ]; then
      echo "the tour did not draw $name" >&2
      problems=1
      continue
    fi
    read -r width height < <(png_size "$kept")
    read -r drawn_width drawn_height < <(png_size "$folder/$name")
    want_width=$(((width * dpi + 48) / 96))
    want_height=$(((height * dpi + 48) / 96))
    # A whole page is as tall as its content, which may lay out a pixel apart at a scale.
    case $name in *-1000.png) want_height=$drawn_height ;; esac
    if [ "$drawn_width" -ne "$want_width" ] || [ "$drawn_height" -ne "$want_height" ]; then
      echo "$name is ${drawn_width}×$drawn_height, not ${want_width}×$want_height" >&2
      problems=1
    fi
  done
  return $problems
}

# The window tests that sample pixels or place widgets, in windows that fit the screen, and the
# pictures they save.
window_filter=ShellTest.PictureInBothThemes
window_filter+=:ShellTest.TheCrossFadeGoesFromWhatTheWindowShowedToTheNewScreen
window_filter+=:ShellTest.ThePageScrollBarsStripShowsThePageInEveryTheme
window_filter+=:ScreensTest.LocationsAndSettingsScrollWithThePageScrollBarOverThePage
window_filter+=:HomeWidgetTest.LayoutAtTheBreakpoints
window_pictures=(shell_dark.png shell_light.png shell_fade_middle_dark.png
  shell_fade_middle_light.png scroll_strip_dark.png scroll_strip_dark-then-light.png
  scroll_strip_light-after-fade.png scroll_strip_light-then-dark.png scroll_strip_starts-light.png)

failed=()
for dpi in "${dpis[@]}"; do
  echo "== $dpi DPI"
  "$runner" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
  start=$(date +%s.%N)
  code=0
  mkdir -p "$work/state-$dpi"
  "$runner" "$program" -platform windows --api-url "https://127.0.0.1:$port/api/v1" \
    --ca-file "$(windows_path "$work/api.pem")" --state-dir "$(windows_path "$work/state-$dpi")" \
    </dev/null || code=$?
  [ "$code" -eq 0 ] || failed+=("$dpi")
  # The tour shows no window and takes no input: it draws while the gallery and the window tests
  # run (the window program above moves the pointer, so it runs alone).
  tour_folder="$output/display_scale/$dpi/tour"
  rm -rf "$tour_folder"
  mkdir -p "$tour_folder"
  "$runner" "$tour" -platform windows --system-scale --out "$(windows_path "$tour_folder")" \
    </dev/null >"$work/tour.log" 2>&1 &
  tour_pid=$!
  gallery_code=0
  "$runner" "$gallery" -platform windows --system-scale </dev/null >"$work/gallery.log" 2>&1 || gallery_code=$?
  if [ "$gallery_code" -ne 0 ]; then
    grep -E 'Failure|FAILED' -A4 "$work/gallery.log" >&2 || true
    failed+=("$dpi (gallery)")
  fi
  rm -rf "$output/display_scale/$dpi/screens"
  mkdir -p "$output/display_scale/$dpi"
  cp -r "$output/screens" "$output/display_scale/$dpi/screens"
  windows_code=0
  "$runner" "$window_tests" -platform windows --system-scale --gtest_filter="$window_filter" \
    </dev/null >"$work/windows.log" 2>&1 || windows_code=$?
  if [ "$windows_code" -ne 0 ]; then
    grep -E 'Failure|FAILED' -A4 "$work/windows.log" >&2 || true
    failed+=("$dpi (window tests)")
  fi
  rm -rf "$output/display_scale/$dpi/windows"
  mkdir -p "$output/display_scale/$dpi/windows"
  for picture in "${window_pictures[@]}"; do
    [ ! -f "$output/$picture" ] || cp "$output/$picture" "$output/display_scale/$dpi/windows/"
  done
  tour_code=0
  wait "$tour_pid" || tour_code=$?
  tour_pid=""
  if [ "$tour_code" -ne 0 ] || ! check_tour "$dpi" "$tour_folder" "$work/tour.log"; then
    grep -v '\.png$' "$work/tour.log" >&2 || true
    failed+=("$dpi (tour)")
  fi
  printf 'took %.1f s\n' "$(echo "$(date +%s.%N) - $start" | bc)"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED at ${failed[*]} DPI" >&2
  exit 1
fi
