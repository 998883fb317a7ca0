#!/usr/bin/env bash
# The locations screen's frames against a baseline, in one run: builds the benchmark of this tree
# (release preset) and the same benchmark source over the application of a git revision (default
# main, exported into build/baseline-src), then runs both alternately, ROUNDS times each, with
# 5,000 locations, and prints the median and the longest of every figure side by side.
# Usage: scripts/locations-bench.sh [ROUNDS] [REVISION]   (defaults: 7, main)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
revision=${2:-main}
export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
jobs=${JOBS:-3}

if [ ! -f build/release/CMakeCache.txt ]; then cmake --preset release >/dev/null; fi
CCACHE_BASEDIR=$PWD cmake --build --preset release -j"$jobs" --target locations_screen_bench \
  >/dev/null

base=build/baseline-src
rm -rf "$base"
mkdir -p "$base"
git archive "$revision" | tar -x -C "$base"
cp bench/locations_screen_bench.cpp "$base/bench/"
(cd "$base" && export CCACHE_BASEDIR=$PWD && cmake --preset release >/dev/null &&
  cmake --build --preset release -j"$jobs" --target locations_screen_bench >/dev/null)

export QT_QPA_PLATFORM=offscreen
figures="open_ms fade_ms reopen_ms home_ms alone_ms keystroke_ms scroll_ms scroll_median_ms"
declare -A values
run_one() {  # name binary
  local line
  line=$("$2" --locations 5000 2>/dev/null | grep '^locations=') || true
  [ -n "$line" ] || { echo "$1 reported no figures" >&2; exit 1; }
  for f in $figures; do
    values[$1.$f]+="$(sed -n "s/.* $f=\([0-9.]*\).*/\1/p" <<<"$line") "
  done
}
run_alone() {  # name binary
  local line
  line=$("$2" --locations 5000 --screen-alone 2>/dev/null | grep '^locations=') || true
  values[$1.alone_ms]+="$(sed -n 's/.* alone_ms=\([0-9.]*\).*/\1/p' <<<"$line") "
}
for ((i = 0; i < rounds; ++i)); do
  run_one baseline "$base/build/release/bin/locations_screen_bench"
  run_one current build/release/bin/locations_screen_bench
  run_alone baseline "$base/build/release/bin/locations_screen_bench"
  run_alone current build/release/bin/locations_screen_bench
done

stat() {  # values -> "median max"
  tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%8.2f %8.2f", m, v[NR] }'
}
echo "5,000 locations, $rounds rounds each, alternating; baseline: $revision ($(git rev-parse --short "$revision"))"
printf "%-22s %17s %17s\n" "" "baseline" "this tree"
printf "%-22s %8s %8s %8s %8s\n" "(ms)" "median" "max" "median" "max"
for f in $figures; do
  printf "%-22s %s %s\n" "$f" "$(stat <<<"${values[baseline.$f]}")" "$(stat <<<"${values[current.$f]}")"
done
echo "(open: navigation press to painted rows, fade included; alone: the screen alone, first paint of a fresh process; budget 16 ms)"
