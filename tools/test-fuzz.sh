#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, with clang, ASan and UBSan) and runs
# each from its committed seed corpus for a bounded time on one core, then
# reports the executions per target. Installs its Debian packages when run as
# root; exits non-zero if any target finds a crash, a leak, a hang or a broken
# invariant (the input that did it is kept in build-fuzz/artifacts/).
#   tools/test-fuzz.sh [target]...        (default: all)
#   FUZZ_SECONDS=60 FUZZ_RUNS=20000000    time and execution bound per target
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/deps.sh tools/packages.txt tools/packages-tests.txt tools/packages-fuzz.txt || exit 1

seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-20000000}
dir=$root/build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_state fuzz_text fuzz_sequencer fuzz_clap fuzz_lv2)

mkdir -p "$dir"
if ! CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$dir" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log"; exit 1
fi
if ! cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1; then
  tail -50 "$dir/build.log"; exit 1
fi

# The run's own corpus grows in the build tree; the committed seeds are only read.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# fuzz_target NAME: one target from its seeds and its own corpus.
fuzz_target() {
  local t=$1
  local seeds=$root/tests/fuzz/corpus/$t work=$dir/corpus/$t art=$dir/artifacts log=$dir/$t.log
  mkdir -p "$work" "$art"
  [ -d "$seeds" ] || { echo "$t: no seed corpus in $seeds"; return 1; }
  echo "$t: ${seconds}s or $runs runs, libFuzzer's output in $log"
  "$dir/$t" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix="$art/$t-" \
    "$work" "$seeds" >"$log" 2>&1
  local rc=$? execs units
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    stage_note "${execs:-?} executions, ${units:-0} new inputs, no finding"
  else
    stage_note "exit $rc after ${execs:-?} executions"
    grep -E -m5 'invariant broken|ERROR: |runtime error|SUMMARY|Test unit written' "$log"
  fi
  return $rc
}

. "$root/tools/stages.sh"
for t in "${targets[@]}"; do
  stage "$t" fuzz_target "$t"
done
stages_summary fuzz