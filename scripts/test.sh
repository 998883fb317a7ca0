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
# The Windows service test runs alone once the other Windows programs have warmed up the new Wine
# prefix: Wine can lose or fail the first service of a prefix while other programs start. A failing
# Wine test runs again.
ctest --preset mingw -j "$jobs" -E '^service_link_under_wine$' --repeat until-pass:3
ctest --preset mingw -R '^service_link_under_wine$' --repeat until-pass:3

echo "== Sanitizer build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

echo "== Screenshots: every screen must draw"
QM_SCREENSHOTS_PRESET=asan bash scripts/screenshots.sh build/asan/screenshots

echo "== Fuzz targets (Clang, libFuzzer), a short run each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

echo "== Tests"
ctest --preset asan -j "$jobs"
