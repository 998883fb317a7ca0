#!/usr/bin/env bash
# Long fuzz runs: every libFuzzer target, built with Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, for a number of executions each (10 million unless QM_FUZZ_RUNS says
# otherwise), at most QM_FUZZ_PARALLEL (3) targets at a time. Not part of CI, which keeps its short
# run of each target (`ctest --preset fuzz`).
#
#   bash scripts/fuzz.sh                       every target
#   bash scripts/fuzz.sh catalog_document_fuzz  some of them
#
# Each target's corpus starts from its seeds and is kept in build/fuzz-long/corpus/<target>, so a
# later run goes on from it. Crashes land in build/fuzz-long/artifacts/<target>/; the log of each
# run in build/fuzz-long/logs/. The last lines are one row per target: executions, edges covered,
# features, corpus size, executions per second, seconds and crashes.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${QM_FUZZ_RUNS:-10000000}
parallel=${QM_FUZZ_PARALLEL:-3}
build=build/fuzz-long
targets=(service_lines_fuzz catalog_document_fuzz session_reply_fuzz version_report_fuzz
         preferences_document_fuzz)
if [ $# -gt 0 ]; then targets=("$@"); fi

# Clang 14 cannot emit the function-type checks of UBSan for coroutines ("Cannot represent a
# difference across sections"), so that one check is left out; every other UBSan check is on.
# Optimised at -O1, as libFuzzer advises: a debug build runs several times slower.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function"
flags+=" -fno-sanitize-recover=all -fno-omit-frame-pointer -O1"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  -DQM_SANITIZE=OFF -DQM_WARNINGS_AS_ERRORS=ON -DQM_BUILD_QT=OFF -DQM_BUILD_BENCHMARKS=OFF \
  -DQM_FUZZ_WITH_LIBFUZZER=ON >/dev/null
cmake --build "$build" -j "$parallel" --target "${targets[@]}"

mkdir -p "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzz_one() {
  local target=$1
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  local started=$SECONDS
  QM_FUZZ_SEEDS_TO=$corpus "$build/bin/$target" -runs="$runs" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" \
    >"$build/logs/$target.log" 2>&1 || true
  echo "$((SECONDS - started))" >"$build/logs/$target.seconds"
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "== $target: $runs executions"
  fuzz_one "$target" &
done
wait

printf '%-28s %12s %7s %7s %7s %9s %8s %7s\n' target executions edges features corpus exec/s seconds crashes
failed=0
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  crashes=$(find "$build/artifacts/$target" -type f | wc -l)
  [ "$crashes" -eq 0 ] || failed=1
  printf '%-28s %12s %7s %7s %7s %9s %8s %7s\n' "$target" "${executions:-?}" "${edges:-?}" \
    "${features:-?}" "${corpus:-?}" "${speed:-?}" "$(cat "$build/logs/$target.seconds")" "$crashes"
done
exit "$failed"
