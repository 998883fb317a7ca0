#!/usr/bin/env bash
# Installs what is needed, builds the Windows cross build and the sanitizer build, and runs the
# whole test suite. The last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== Windows cross build (MinGW-w64), and its tests under Wine"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
ctest --preset mingw -j "$jobs"

echo "== Sanitizer build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

echo "== Fuzz targets (Clang, libFuzzer), a short run each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

echo "== Tests"
ctest --preset asan -j "$jobs"
