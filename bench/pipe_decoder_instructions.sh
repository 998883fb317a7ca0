#!/usr/bin/env bash
# Instruction counts of the pipe decoder's benchmark sides under cachegrind, each a separate run
# of the same program on the same lines, with the cost of building the lines subtracted.
# Usage: bench/pipe_decoder_instructions.sh [path/to/pipe_decoder_bench]
set -euo pipefail
bench=${1:-build/release/bin/pipe_decoder_bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$out/$1.out" "$bench" "$1" \
    >/dev/null 2>"$out/$1.log"
  sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out/$1.out"
}

input=$(count input)
floor=$(( $(count floor) - input ))
decoder=$(( $(count decoder) - input ))
mapped=$(( $(count mapped) - input ))
printf '%-34s %16s %8s\n' "" "instructions" "ratio"
printf '%-34s %16d %8.3f\n' "bare per-line parse (floor)" "$floor" 1
printf '%-34s %16d %8.3f\n' "LineDecoder::feed" "$decoder" "$(awk -v a="$decoder" -v b="$floor" 'BEGIN{print a/b}')"
printf '%-34s %16d %8.3f\n' "LineDecoder::feed + event mapping" "$mapped" \
  "$(awk -v a="$mapped" -v b="$floor" 'BEGIN{print a/b}')"
