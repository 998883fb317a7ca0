#!/usr/bin/env bash
# Builds the optimised preset and prints the orbit control's CPU per second of animation beside a
# bare widget of the same size repainting at the same frame rate (alternated rounds), then, when
# valgrind is installed, the instructions per frame of both (bench/orbit_instructions.sh).
#   bash bench/orbit_cpu.sh [seconds per round] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/release/CMakeCache.txt ]; then cmake --preset release >/dev/null; fi
cmake --build --preset release -j4 --target orbit_cpu_bench >/dev/null
QT_QPA_PLATFORM=offscreen build/release/bin/orbit_cpu_bench "${1:-3}" "${2:-3}"
if command -v valgrind >/dev/null 2>&1; then
  bash bench/orbit_instructions.sh build/release/bin/orbit_cpu_bench
fi
