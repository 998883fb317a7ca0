#!/usr/bin/env bash
# Builds the optimised preset and prints the orbit control's CPU per second of animation beside a
# bare widget of the same size repainting at the same frame rate, both measured in one run.
#   bash bench/orbit_cpu.sh [seconds per round] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/release/CMakeCache.txt ]; then cmake --preset release >/dev/null; fi
cmake --build --preset release -j4 --target orbit_cpu_bench >/dev/null
QT_QPA_PLATFORM=offscreen build/release/bin/orbit_cpu_bench "${1:-3}" "${2:-3}"
