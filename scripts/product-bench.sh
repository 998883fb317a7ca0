#!/usr/bin/env bash
# The window program against the content floor (bench/window/content_floor.cpp: the home screen's
# first frame drawn by one widget in one paintEvent, with the same fonts, texts and pictures) and
# the bare frameless window (one line of text), in the same run, each side by side:
# - launch -> first frame on screen (a paint of the window into its backing store once it is
#   exposed: the moment the product's start-up work waits for), medians of alternated starts;
# - instructions from the start to that frame (callgrind; steady on a busy machine);
# - peak resident memory with the API simulator's catalog of 200 locations loaded, against floor B
#   (the content floor that also fetches and parses that catalog after its first frame), and the
#   peak once the window has stayed shown for 1.5 s more (the cross-fades over, the orbit's
#   frames mixed from its cached pictures);
# Goals: at most 1.10 × the floor for each. Then, in one more run, the paint events and the
# processor time while the window is hidden in the tray and while it is minimised (goals: no
# paint, at most 0.2 % of one core).
# The programs run on a virtual X display of their own (Xvfb, 1920 × 1080: a 1100 × 800 window)
# when Xvfb is installed, else on Qt's offscreen platform (an 800 × 800 window).
# Usage: scripts/product-bench.sh [RUNS] [IDLE_SECONDS] [BIN_DIR]   (defaults: 9, 30, build/release/bin)
# INSTRUCTIONS=0 leaves out the callgrind counts.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-9}
idle=${2:-30}
bin=${3:-build/release/bin}
for program in product_window_bench content_floor_bench bare_window_bench quillmere_api_simulator; do
  if [ ! -x "$bin/$program" ]; then
    echo "Build first: cmake --preset release && cmake --build --preset release --target" \
      "product_window_bench content_floor_bench bare_window_bench quillmere_api_simulator" >&2
    exit 1
  fi
done

work=$(mktemp -d)
api_pid=
xvfb_pid=
cleanup() {
  if [ -n "$api_pid" ]; then kill "$api_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

display=offscreen
if command -v Xvfb >/dev/null 2>&1; then
  # Only on its abstract socket: nothing in the machine's shared socket folder.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -nolisten unix 3>"$work/display" \
    2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do
    if [ -s "$work/display" ]; then break; fi
    sleep 0.05
  done
  if [ -s "$work/display" ]; then
    export DISPLAY=":$(cat "$work/display")"
    export QT_QPA_PLATFORM=xcb
    display="Xvfb $DISPLAY"
  fi
fi
if [ "$display" = offscreen ]; then export QT_QPA_PLATFORM=offscreen; fi

"$bin/quillmere_api_simulator" --locations 200 --seed 3 --cert-out "$work/api.pem" >"$work/api.out" &
api_pid=$!
for _ in $(seq 200); do
  if grep -q '^listening ' "$work/api.out" 2>/dev/null; then break; fi
  sleep 0.05
done
port=$(awk '/^listening / {print $3}' "$work/api.out")
if [ -z "$port" ]; then
  echo "The API simulator did not start" >&2
  exit 1
fi
api="https://127.0.0.1:$port/api/v1"
product=("$bin/product_window_bench" --api-url "$api" --ca-file "$work/api.pem")
floor=("$bin/content_floor_bench")
floor_b=("$bin/content_floor_bench" --catalog "$api" --ca-file "$work/api.pem")
bare=("$bin/bare_window_bench")

# Reads one program's figures: name=value words on its lines.
figure() { tr ' ' '\n' <"$1" | awk -F= -v k="$2" '$1 == k {v = $2} END {print v}'; }

declare -A paint rss
# One untimed start each, so that all find the libraries and fonts in the page cache.
"${bare[@]}" >/dev/null 2>&1
"${floor[@]}" >/dev/null 2>&1
"${product[@]}" --idle-seconds 0 >/dev/null 2>&1
for ((i = 0; i < runs; ++i)); do
  "${bare[@]}" "--launched-at=$EPOCHREALTIME" >"$work/bare" 2>/dev/null
  "${floor[@]}" "--launched-at=$EPOCHREALTIME" >"$work/floor" 2>/dev/null
  "${product[@]}" --idle-seconds 0 "--launched-at=$EPOCHREALTIME" >"$work/product" 2>/dev/null
  "${floor_b[@]}" >"$work/floor_b" 2>/dev/null
  "${product[@]}" --idle-seconds 0 --settle-ms 1500 >"$work/settled" 2>/dev/null
  paint[bare]+="$(figure "$work/bare" first_paint_ms) "
  paint[floor]+="$(figure "$work/floor" first_paint_ms) "
  paint[product]+="$(figure "$work/product" first_paint_ms) "
  # The last peak_rss_kb of each is the one taken with the catalog loaded.
  rss[floor_b]+="$(figure "$work/floor_b" peak_rss_kb) "
  rss[product]+="$(figure "$work/product" peak_rss_kb) "
  rss[settled]+="$(figure "$work/settled" settled_peak_rss_kb) "
  catalog=$(figure "$work/product" catalog)
  if [ -z "$catalog" ] || [ -z "$(figure "$work/floor_b" catalog)" ]; then
    echo "A program reported no catalog" >&2
    exit 1
  fi
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

printf 'Window program start-up (%s; catalog of %s locations)\n' "$display" "$catalog"
printf '%-34s %10s %14s %14s %8s\n' "" "bare" "content floor" "quillmere_vpn" "/ floor"
row() { printf '%-34s %10s %14s %14s %8s\n' "$1" "$2" "$3" "$4" "$(ratio "$4" "$3")"; }
row "launch -> first frame (ms, median)" "$(median <<<"${paint[bare]}")" \
  "$(median <<<"${paint[floor]}")" "$(median <<<"${paint[product]}")"
row "peak RSS, catalog loaded (kB)" "-" "$(median <<<"${rss[floor_b]}")" \
  "$(median <<<"${rss[product]}")"
row "  and 1.5 s on (kB)" "-" "$(median <<<"${rss[floor_b]}")" "$(median <<<"${rss[settled]}")"

if [ "${INSTRUCTIONS:-1}" = 1 ] && command -v valgrind >/dev/null 2>&1; then
  # The dump the programs make at their first frame ("first frame"), in millions.
  count() {
    rm -f "$work"/cg.*
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" "$@" >/dev/null 2>&1 || true
    local dump
    dump=$(grep -l 'first frame' "$work"/cg.* | head -1)
    awk '/^(summary|totals):/ {print int($2 / 1e6); exit}' "$dump"
  }
  bare_ir=$(count "${bare[@]}")
  floor_ir=$(count "${floor[@]}")
  product_ir=$(count "${product[@]}" --exit-after-first-paint)
  row "instructions to first frame (M)" "$bare_ir" "$floor_ir" "$product_ir"
fi

if [ "$idle" -gt 0 ]; then
  "${product[@]}" --idle-seconds "$idle" >"$work/idle" 2>/dev/null
  printf 'Idle for %s s each (one run)\n' "$idle"
  printf '%-28s %12s %14s\n' "" "paint events" "% of one core"
  printf '%-28s %12s %14s\n' "hidden in the tray" "$(figure "$work/idle" hidden_paints)" \
    "$(figure "$work/idle" hidden_cpu_percent)"
  printf '%-28s %12s %14s\n' "minimised" "$(figure "$work/idle" minimised_paints)" \
    "$(figure "$work/idle" minimised_cpu_percent)"
fi
