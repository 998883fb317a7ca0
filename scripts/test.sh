#!/usr/bin/env bash
# Installs what is needed, builds the Windows cross build, the sanitizer build and the fuzz targets,
# and runs every test. The Windows build is the whole product when the Qt kit for MinGW-w64 is
# there (QM_QT_MINGW, by default the folder shared/qt6-mingw beside the source tree), and its
# Windows programs, the window included, run under Wine on a virtual display. A stage that fails
# does not stop the others; the last lines name the stages that failed, and the tests that passed
# only when run again.
#
# After the packages are installed, the run goes on in a network namespace of its own in which only
# loopback is up, so nothing a test starts can reach another machine. That needs root (CI runs as
# root); otherwise the tests run directly.
#
#   QM_JOBS=N          build and test jobs (default: the number of processors)
#   QM_WINDOWS_QT=OFF  builds the Windows programs without Qt only, even when the kit is there
set -uo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.." || exit 1

jobs=${QM_JOBS:-$(nproc)}
failed_stages=()
retried_tests=()

# stage NAME COMMAND...: runs one stage and remembers it when it fails.
stage() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    failed_stages+=("$name")
    echo "-- $name failed"
    return 1
  fi
}

# The packages are installed first, with the network; then the whole run (builds, the Wine server
# and every test) goes on in one network namespace, so that Wine's server, which owns the Windows
# programs' sockets, and the simulators the tests start see the same loopback.
if [ "${QM_TEST_ISOLATED:-}" != 1 ]; then
  if ! bash scripts/install-deps.sh; then
    echo "Installing the packages failed; nothing was built." >&2
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ] && unshare --net sh -c 'ip link set lo up' 2>/dev/null; then
    echo "Tests run in a network namespace of their own, with only loopback up."
    export QM_TEST_ISOLATED=1
    exec unshare --net sh -c 'ip link set lo up && exec "$@"' isolated bash "$self" "$@"
  fi
  echo "Tests run directly: a network namespace of their own needs root and unshare."
fi

# The Windows TLS test under Wine runs against the sanitizer build's API simulator.
native_api_simulator=$PWD/build/asan/bin/quillmere_api_simulator
configure() {
  local extra=()
  # The Windows build has the Qt parts whenever the Qt kit is there; QM_WINDOWS_QT=OFF leaves
  # them out.
  if [ "$1" = mingw ]; then
    extra=(-DQM_NATIVE_API_SIMULATOR="$native_api_simulator" -DQM_WINDOWS_QT="${QM_WINDOWS_QT:-ON}")
  fi
  cmake --preset "$1" "${extra[@]}" >/dev/null
}
build() { configure "$1" && cmake --build --preset "$1" -j "$jobs"; }
# The Windows build, then its installer and the installer's release record when the build has
# them (the whole product, and makensis).
build_windows() {
  build mingw || return 1
  if cmake --build --preset mingw --target help | grep -q '^windows_release_record:'; then
    cmake --build --preset mingw --target windows_release_record
  fi
}

# run_tests PRESET [RETRY] [CTEST ARGUMENTS...]: runs a test preset. With RETRY
# "retry", tests that failed (but did not time out) run once more, and each one that then passes is
# named in the summary. A test that timed out is never run again: a retry must not hide a hang.
run_tests() {
  local preset=$1 retry=$2
  shift 2
  local log="build/$preset/test-run.log"
  ctest --preset "$preset" -j "$jobs" "$@" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] && return 0
  [ "$retry" = retry ] || return 1
  if grep -q '\*\*\*Timeout' "$log"; then
    echo "A test timed out; the failed tests are not run again."
    return 1
  fi
  local names
  names=$(sed -n 's/^[0-9]*:\(.*\)$/\1/p' "build/$preset/Testing/Temporary/LastTestsFailed.log")
  echo "Running the failed tests again: $(echo "$names" | tr '\n' ' ')"
  ctest --preset "$preset" --rerun-failed 2>&1 | tee "$log.again"
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  local name
  for name in $names; do retried_tests+=("$name ($preset)"); done
}

# Wine's server and its background processes start once, before the first Windows test, and end
# with the run when the run started them.
wine_started=false
stop_wine() {
  if $wine_started; then bash scripts/wine-run.sh --stop; fi
}
trap stop_wine EXIT
start_wine() {
  local code=0
  bash scripts/wine-run.sh --start || code=$?
  if [ "$code" -eq 10 ]; then wine_started=true; fi
  [ "$code" -eq 0 ] || [ "$code" -eq 10 ]
}
wine_tests() {
  start_wine || return 1
  # The Windows service test runs alone, after the other Windows programs.
  local code=0
  run_tests mingw retry -E '^service_link_under_wine$' || code=1
  run_tests mingw retry -R '^service_link_under_wine$' || code=1
  return $code
}

if stage "Sanitizer build" build asan; then
  stage "Sanitizer tests" run_tests asan no
  stage "Screenshots: every screen draws, and docs/screenshots equals what it draws" \
    env QM_SCREENSHOTS_PRESET=asan bash scripts/screenshots.sh --check build/asan/screenshots
fi
if stage "Windows cross build (MinGW-w64; the whole product and its installer when the Qt kit is there)" build_windows; then
  stage "Windows tests under Wine" wine_tests
fi
if stage "Fuzz build (Clang, libFuzzer)" build fuzz; then
  stage "Fuzz runs, a short one each" run_tests fuzz no
fi

echo "== Summary"
if [ ${#retried_tests[@]} -gt 0 ]; then
  echo "Passed only when run again: ${retried_tests[*]}"
fi
if [ ${#failed_stages[@]} -gt 0 ]; then
  echo "Failed stages:"
  printf '  %s\n' "${failed_stages[@]}"
  exit 1
fi
echo "Every stage passed."
