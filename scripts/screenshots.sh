#!/usr/bin/env bash
# Draws every screen of the window offscreen on fixed data (a fixed catalog, connection, figures and
# clock), in the dark and the light theme, at 1100×800 and the home screen also at 819 and 649 wide,
# into docs/screenshots/ (or the folder given). Fails when a screen cannot be drawn.
#
#   bash scripts/screenshots.sh [FOLDER]
#
# QM_SCREENSHOTS_PRESET picks the build (release by default; CI passes the build it has made).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${QM_SCREENSHOTS_PRESET:-release}
out=${1:-docs/screenshots}

if [ ! -f "build/$preset/CMakeCache.txt" ]; then cmake --preset "$preset" >/dev/null; fi
cmake --build --preset "$preset" --target quillmere_screenshots -j "${QM_JOBS:-4}" >/dev/null

mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "build/$preset/bin/quillmere_screenshots" --out "$out"
