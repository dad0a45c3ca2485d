#!/usr/bin/env bash
# Every ctest test under AddressSanitizer with UndefinedBehaviorSanitizer, and
# again under ThreadSanitizer (for the host tests that drive the module from a
# main and an audio thread at once). The
# whole tree is sanitized, module included; the test executables carry the
# sanitizer run-time that the dlopen'ed module needs. Installs its Debian
# packages when run as root; exits non-zero on any failure.
#   tools/test-sanitizers.sh [asan|tsan]...   (default: both)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/deps.sh tools/packages.txt tools/packages-tests.txt || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan)

# -O1 keeps the stacks readable and the run short; the sanitizers stop at the
# first report so that a finding fails the test that caused it.
configure() {
  local dir=$1 sanitize=$2
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -g" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g" \
    -DOSTRILO_SANITIZE="$sanitize" -DOSTRILO_BENCH=OFF >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1 ||
    { tail -50 "$dir/build.log"; return 1; }
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# ThreadSanitizer cannot map its shadow memory with the high mmap entropy of
# some kernels; without address randomisation it always can.
norandom() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}

asan() {
  configure "$root/build-asan" "address,undefined" || return 1
  run_ctest "$root/build-asan"
}

tsan() {
  configure "$root/build-tsan" "thread" || return 1
  run_ctest "$root/build-tsan" norandom
}

. "$root/tools/stages.sh"
for s in "${stages[@]}"; do
  case "$s" in
    asan) stage "AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)" asan ;;
    tsan) stage "ThreadSanitizer (build-tsan)" tsan ;;
    *) echo "unknown stage '$s' (asan or tsan)"; exit 2 ;;
  esac
done
stages_summary sanitizers
