#!/usr/bin/env bash
# Draws the picture tour: every screen of the window, offscreen on fixed data (a fixed catalog,
# connection, figures and clock), in the dark and the light theme, at 1100×800, the home screen
# also at 819 and 649 wide and as one tall picture of its whole page at 1000 wide (the window's
# minimum). Every run draws the same bytes. Fails when a screen cannot be drawn.
#
#   bash scripts/screenshots.sh                  redraws docs/screenshots/, the README's pictures
#                                                (the one command to run after a change of pixels;
#                                                then commit docs/screenshots/)
#   bash scripts/screenshots.sh FOLDER           draws them into FOLDER
#   bash scripts/screenshots.sh --check [FOLDER] draws them (into FOLDER, else a temporary folder)
#                                                and fails when docs/screenshots/ differs from them:
#                                                a picture that differs, is missing or is no longer
#                                                drawn is named (CI runs this)
#
# The pictures are drawn by the asan build, the one CI makes, so that what CI draws and what is
# committed come from the same build; QM_SCREENSHOTS_PRESET picks another build. The Windows
# build's tour is drawn at 120, 144 and 192 DPI under Wine by the test display_scale_under_wine
# (`--system-scale`), into its test output, never into docs/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${QM_SCREENSHOTS_PRESET:-asan}
committed=docs/screenshots
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
out=${1:-}

if [ ! -f "build/$preset/CMakeCache.txt" ]; then cmake --preset "$preset" >/dev/null; fi
cmake --build --preset "$preset" --target quillmere_screenshots -j "${QM_JOBS:-4}" >/dev/null

scratch=""
if [ -z "$out" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-screenshots.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  out=$scratch
fi
mkdir -p "$out"
rm -f "$out"/*.png
QT_QPA_PLATFORM=offscreen "build/$preset/bin/quillmere_screenshots" --out "$out" >/dev/null

if $check; then
  problems=()
  for drawn in "$out"/*.png; do
    name=$(basename "$drawn")
    if [ ! -f "$committed/$name" ]; then
      problems+=("$committed/$name is missing: the tour draws it")
    elif ! cmp -s "$drawn" "$committed/$name"; then
      problems+=("$committed/$name differs from what the tour draws ($drawn)")
    fi
  done
  for kept in "$committed"/*.png; do
    [ -e "$kept" ] || continue
    name=$(basename "$kept")
    [ -f "$out/$name" ] || problems+=("$kept is no longer drawn by the tour")
  done
  if [ ${#problems[@]} -gt 0 ]; then
    echo "The committed pictures are not what the tour draws:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    echo "Redraw them with: bash scripts/screenshots.sh   (then commit docs/screenshots/)" >&2
    exit 1
  fi
  echo "Every picture in $committed equals what the tour draws ($(ls "$out"/*.png | wc -l) pictures)."
  exit 0
fi

if [ -n "$scratch" ]; then
  # The committed set becomes exactly what was drawn: stale pictures go.
  mkdir -p "$committed"
  rm -f "$committed"/*.png
  cp "$out"/*.png "$committed"/
  echo "Redrew $(ls "$committed"/*.png | wc -l) pictures in $committed."
else
  echo "Drew $(ls "$out"/*.png | wc -l) pictures in $out."
fi
