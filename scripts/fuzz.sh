#!/usr/bin/env bash
# Long fuzz runs: every libFuzzer target, built with Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, for a number of executions each (10 million unless QM_FUZZ_RUNS says
# otherwise), at most QM_FUZZ_PARALLEL (3) fuzzing processes at a time. A target's executions can be
# shared by QM_FUZZ_JOBS (1) processes on one corpus. Not part of CI, which keeps its short run of
# each target (`ctest --preset fuzz`).
#
#   bash scripts/fuzz.sh                       every target
#   bash scripts/fuzz.sh catalog_document_fuzz  some of them
#
# Each target's corpus starts from its seeds and is kept in build/fuzz-long/corpus/<target>, so a
# later run goes on from it. Crashes land in build/fuzz-long/artifacts/<target>/; the logs of each
# run in build/fuzz-long/logs/. The last lines are one row per target: executions (of all its
# processes), edges covered, features, corpus size, executions per second (per process), seconds
# and crashes.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${QM_FUZZ_RUNS:-10000000}
parallel=${QM_FUZZ_PARALLEL:-3}
per_target=${QM_FUZZ_JOBS:-1}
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

# Options of one target. The service lines arrive in inputs of at most 2 KB: a run over inputs of
# up to 8 KB (the decoder's limit) makes about a third as many executions per second, and the
# limit itself is reached by the seeds and the unit tests.
options_of() {
  case $1 in
    service_lines_fuzz) echo "-max_len=2048" ;;
    *) echo "" ;;
  esac
}

# A unit is a hang only after 60 seconds: on a busy shared machine a stall of ten seconds happens
# and would end the run.
fuzz_job() {
  local target=$1 job=$2 share=$3
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target/
  # shellcheck disable=SC2046
  QM_FUZZ_SEEDS_TO=$corpus "$build/bin/$target" -runs="$share" -rss_limit_mb=2048 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$artifacts" $(options_of "$target") "$corpus" \
    >"$build/logs/$target.$job.log" 2>&1 || true
}

fuzz_one() {
  local target=$1
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  rm -f "$build/logs/$target".*.log
  local started=$SECONDS job
  for ((job = 1; job <= per_target; job++)); do
    fuzz_job "$target" "$job" $((runs / per_target + (job <= runs % per_target ? 1 : 0))) &
  done
  wait
  echo "$((SECONDS - started))" >"$build/logs/$target.seconds"
}

for target in "${targets[@]}"; do
  while [ $(($(jobs -rp | wc -l) * per_target)) -ge "$parallel" ]; do wait -n || true; done
  echo "== $target: $runs executions in $per_target process(es)"
  fuzz_one "$target" &
done
wait

printf '%-28s %12s %7s %7s %7s %9s %8s %7s\n' target executions edges features corpus exec/s seconds crashes
failed=0
for target in "${targets[@]}"; do
  executions=0 speed=0 edges=0 features=0 corpus=0
  for log in "$build/logs/$target".*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    executions=$((executions + ${n:-0}))
    s=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    speed=$((speed + ${s:-0}))
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    e=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    f=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    c=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    [ "${e:-0}" -gt "$edges" ] && edges=$e
    [ "${f:-0}" -gt "$features" ] && features=$f
    [ "${c:-0}" -gt "$corpus" ] && corpus=$c
  done
  crashes=$(find "$build/artifacts/$target" -type f | wc -l)
  [ "$crashes" -eq 0 ] || failed=1
  printf '%-28s %12s %7s %7s %7s %9s %8s %7s\n' "$target" "$executions" "$edges" "$features" \
    "$corpus" "$((speed / per_target))" "$(cat "$build/logs/$target.seconds")" "$crashes"
done
exit "$failed"
