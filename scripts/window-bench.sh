#!/usr/bin/env bash
# Window start-up: starts the bare frameless window and the window with the navigation shell
# alternately, several times each, on Qt's offscreen platform, and prints the medians of launch →
# first frame on screen (a paint of the window into its backing store once it is exposed, the
# moment the product's start-up work waits for) and of the peak resident memory, with the ratio
# shell / bare.
# Usage: scripts/window-bench.sh [RUNS] [BIN_DIR]   (defaults: 9, build/release/bin)
# With INSTRUCTIONS=1 and valgrind installed it also counts the instructions each program runs until
# its first paint (callgrind): a figure that a busy machine does not disturb.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-9}
bin=${2:-build/release/bin}
if [ ! -x "$bin/bare_window_bench" ] || [ ! -x "$bin/shell_window_bench" ]; then
  echo "Build first: cmake --preset release && cmake --build --preset release" \
    "--target bare_window_bench shell_window_bench" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen

declare -A paint rss
run_one() {
  local ms kb
  read -r ms kb < <("$bin/$1" "--launched-at=$EPOCHREALTIME") || true
  if [[ "$ms" != first_paint_ms=* || "$kb" != peak_rss_kb=* ]]; then
    echo "$1 reported no figures" >&2
    exit 1
  fi
  paint[$1]+="${ms#first_paint_ms=} "
  rss[$1]+="${kb#peak_rss_kb=} "
}
# One untimed start each, so that both find the libraries and fonts in the page cache.
"$bin/bare_window_bench" >/dev/null
"$bin/shell_window_bench" >/dev/null
for ((i = 0; i < runs; ++i)); do
  run_one bare_window_bench
  run_one shell_window_bench
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bare_paint=$(median <<<"${paint[bare_window_bench]}")
shell_paint=$(median <<<"${paint[shell_window_bench]}")
bare_rss=$(median <<<"${rss[bare_window_bench]}")
shell_rss=$(median <<<"${rss[shell_window_bench]}")
printf 'Window start-up, median of %d runs each (offscreen)\n' "$runs"
printf '%-26s %12s %12s %8s\n' "" "bare window" "shell" "ratio"
printf '%-26s %12s %12s %8s\n' "launch -> first frame (ms)" "$bare_paint" "$shell_paint" \
  "$(awk -v a="$shell_paint" -v b="$bare_paint" 'BEGIN {printf "%.2f", a / b}')"
printf '%-26s %12s %12s %8s\n' "peak RSS (kB)" "$bare_rss" "$shell_rss" \
  "$(awk -v a="$shell_rss" -v b="$bare_rss" 'BEGIN {printf "%.2f", a / b}')"

if [ "${INSTRUCTIONS:-0}" = 1 ] && command -v valgrind >/dev/null 2>&1; then
  # The dump the programs make at their first frame ("first frame").
  count() {
    local out
    out=$(mktemp -d)
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" "$bin/$1" >/dev/null 2>&1 || true
    awk '/^(summary|totals):/ {print $2; exit}' "$(grep -l 'first frame' "$out"/cg.* | head -1)"
    rm -rf "$out"
  }
  bare_ir=$(count bare_window_bench)
  shell_ir=$(count shell_window_bench)
  printf '%-26s %12s %12s %8s\n' "instructions to frame (M)" "$((bare_ir / 1000000))" \
    "$((shell_ir / 1000000))" "$(awk -v a="$shell_ir" -v b="$bare_ir" 'BEGIN {printf "%.2f", a / b}')"
fi
