#!/usr/bin/env bash
# The window program against the bare frameless window of scripts/window-bench.sh (Inter, the page
# colour and the name), in the same run, on Qt's offscreen platform:
# launch -> first frame on screen (a paint of the window into its backing store once it is
# exposed: the moment the product's start-up work waits for) and peak resident memory (the window program's with the API simulator's
# catalog of 200 locations loaded), as medians of alternate starts with the ratio program / bare
# (goals: at most 1.3 for the start, 1.5 for the memory); then, in one more run, the paint events
# and the processor time while the window is hidden in the tray and while it is minimised (goals:
# no paint, at most 0.2 % of one core).
# Usage: scripts/product-bench.sh [RUNS] [IDLE_SECONDS] [BIN_DIR]   (defaults: 9, 30, build/release/bin)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-9}
idle=${2:-30}
bin=${3:-build/release/bin}
for program in product_window_bench bare_window_bench quillmere_api_simulator; do
  if [ ! -x "$bin/$program" ]; then
    echo "Build first: cmake --preset release && cmake --build --preset release --target" \
      "product_window_bench bare_window_bench quillmere_api_simulator" >&2
    exit 1
  fi
done
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
api_pid=
cleanup() {
  if [ -n "$api_pid" ]; then kill "$api_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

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
product=("$bin/product_window_bench" --api-url "https://127.0.0.1:$port/api/v1" --ca-file "$work/api.pem")

# Reads one program's figures: name=value words on its lines.
figure() { tr ' ' '\n' <"$1" | awk -F= -v k="$2" '$1 == k {v = $2} END {print v}'; }

declare -A paint rss
# One untimed start each, so that both find the libraries and fonts in the page cache.
"$bin/bare_window_bench" >/dev/null
"${product[@]}" --idle-seconds 0 >/dev/null 2>&1
for ((i = 0; i < runs; ++i)); do
  "$bin/bare_window_bench" "--launched-at=$EPOCHREALTIME" >"$work/bare"
  "${product[@]}" --idle-seconds 0 "--launched-at=$EPOCHREALTIME" >"$work/product" 2>/dev/null
  paint[bare]+="$(figure "$work/bare" first_paint_ms) "
  rss[bare]+="$(figure "$work/bare" peak_rss_kb) "
  paint[product]+="$(figure "$work/product" first_paint_ms) "
  # The last peak_rss_kb is the one taken with the catalog loaded.
  rss[product]+="$(figure "$work/product" peak_rss_kb) "
  catalog=$(figure "$work/product" catalog)
  if [ -z "$catalog" ]; then
    echo "The window program reported no catalog" >&2
    exit 1
  fi
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

bare_paint=$(median <<<"${paint[bare]}")
product_paint=$(median <<<"${paint[product]}")
bare_rss=$(median <<<"${rss[bare]}")
product_rss=$(median <<<"${rss[product]}")
printf 'Window program start-up, median of %d runs each (offscreen; catalog of %s locations)\n' \
  "$runs" "$catalog"
printf '%-28s %12s %14s %8s\n' "" "bare window" "quillmere_vpn" "ratio"
printf '%-28s %12s %14s %8s\n' "launch -> first paint (ms)" "$bare_paint" "$product_paint" \
  "$(ratio "$product_paint" "$bare_paint")"
printf '%-28s %12s %14s %8s\n' "peak RSS (kB)" "$bare_rss" "$product_rss" \
  "$(ratio "$product_rss" "$bare_rss")"

if [ "$idle" -gt 0 ]; then
  "${product[@]}" --idle-seconds "$idle" >"$work/idle" 2>/dev/null
  printf 'Idle for %s s each (one run)\n' "$idle"
  printf '%-28s %12s %14s\n' "" "paint events" "% of one core"
  printf '%-28s %12s %14s\n' "hidden in the tray" "$(figure "$work/idle" hidden_paints)" \
    "$(figure "$work/idle" hidden_cpu_percent)"
  printf '%-28s %12s %14s\n' "minimised" "$(figure "$work/idle" minimised_paints)" \
    "$(figure "$work/idle" minimised_cpu_percent)"
fi
