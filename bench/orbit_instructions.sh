#!/usr/bin/env bash
# Instructions per frame of the orbit control beside a bare widget of the same size that repaints
# its whole rectangle, each in a window of its size, under cachegrind: frames are stepped by hand
# (clock step, update, paint, flush), and one frame's cost is the difference between a long and a
# short run over the difference of their paints (the orbit's own clock adds frames while the
# counter slows the run down). Steadier than CPU time on a busy machine.
#   bash bench/orbit_instructions.sh [path/to/orbit_cpu_bench]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/release/bin/orbit_cpu_bench}
if [ "$#" -eq 0 ]; then
  if [ ! -f build/release/CMakeCache.txt ]; then cmake --preset release >/dev/null; fi
  cmake --build --preset release -j3 --target orbit_cpu_bench >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
short=20
long=120

# Prints the instructions and the paints of one run.
count() {
  QT_QPA_PLATFORM=offscreen valgrind --tool=cachegrind --cache-sim=no \
    --cachegrind-out-file="$out/run.out" "$bench" frames "$1" "$2" "$3" >"$out/run.txt" \
    2>"$out/run.log"
  echo "$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out/run.out") $(sed -n 's/^paints //p' "$out/run.txt")"
}

perFrame() {
  local ai ap bi bp
  read -r ai ap <<<"$(count "$1" "$2" "$short")"
  read -r bi bp <<<"$(count "$1" "$2" "$long")"
  echo $(( (bi - ai) / (bp - ap) ))
}

printf '%-12s %16s %16s %8s\n' "mode" "orbit instr/frame" "bare instr/frame" "ratio"
for mode in connected connecting idle paused; do
  orbit=$(perFrame orbit "$mode")
  bare=$(perFrame bare "$mode")
  printf '%-12s %16d %16d %8.2f\n' "$mode" "$orbit" "$bare" \
    "$(awk -v a="$orbit" -v b="$bare" 'BEGIN{print a/b}')"
done
