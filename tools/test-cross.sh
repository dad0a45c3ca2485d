#!/usr/bin/env bash
# The Windows and macOS modules, cross-built from this source and checked
# here: the Windows DLL's tables, its test host and the unit tests under Wine
# (headless, in a fresh Wine prefix), the macOS bundle's Mach-O tables, Info.plist and
# instructions, and the macOS unit tests compiled and linked (they cannot run
# on Linux). Installs its Debian packages (as root) and zig (npm) first.
# Exits non-zero if any stage fails.
#   tools/test-cross.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
. "$root/tools/cross-common.sh"

passed=()
failed=()
stage() {
  local name=$1; shift
  echo
  echo "--- $name"
  local t0=$SECONDS
  if "$@"; then passed+=("$name"); else failed+=("$name"); fi
  echo "    ($((SECONDS - t0)) s)"
}

trap stop_wine EXIT

windows_tables() {
  . "$root/build-win/cross-checks.sh" && bash "$root/tests/windows/check_windows_module.sh" "$module" "$engine_object"
}

windows_under_wine() {
  . "$root/build-win/cross-checks.sh" || return 1
  start_wine || return 1
  local ok=0
  run_wine "Windows host tests" '^[1-9][0-9]* passed, 0 failed' "$host_tests" "Z:$module" || ok=1
  if [ -n "$unit_tests" ]; then
    run_wine "Windows unit tests" '^\[  PASSED  \] [1-9][0-9]* test' "$unit_tests" --gtest_brief=1 || ok=1
  else
    echo "FAIL Windows unit tests not built (GoogleTest sources missing)"; ok=1
  fi
  stop_wine
  return $ok
}

macos_checks() {
  . "$root/build-mac/cross-checks.sh" || return 1
  bash "$root/tests/macos/check_macos_bundle.sh" "$bundle" "$identifier" "$engine_object"
}

# The instruction check must see a fused multiply-add and an x87 multiply.
macos_check_canaries() {
  . "$root/build-mac/cross-checks.sh" || return 1
  local c out ok=0
  for c in "$fma_canary:fused multiply-add: 1 vfmadd" "$x87_canary:x87: [0-9]+ fmul"; do
    out=$(bash "$root/tests/macos/check_macos_bundle.sh" --dsp-only "${c%%:*}")
    if [ $? -ne 0 ] && grep -Eq "${c#*:}" <<<"$out"; then
      echo "ok   the check finds '${c#*:}' in $(basename "${c%%:*}")"
    else
      echo "FAIL the check missed '${c#*:}' in $(basename "${c%%:*}")"; ok=1
    fi
  done
  return $ok
}

macos_unit_tests_link() {
  . "$root/build-mac/cross-checks.sh" || return 1
  local header
  header=$(llvm-objdump --macho --private-header "$unit_tests" 2>/dev/null | awk '$1 == "MH_MAGIC_64" {print $2, $5}')
  if [ "$header" = "X86_64 EXECUTE" ]; then
    echo "ok   $(basename "$unit_tests"): Mach-O x86-64 executable ($(llvm-nm "$unit_tests" | grep -c 'TestBody') test bodies); not runnable here"
  else
    echo "FAIL $unit_tests: '$header', expected a Mach-O x86-64 executable"; return 1
  fi
}

stage "packages" cross_deps
stage "zig" ensure_zig
stage "build Windows (build-win)" build_windows
if [[ " ${passed[*]} " == *" build Windows (build-win) "* ]]; then
  stage "Windows module tables" windows_tables
  stage "Windows tests under Wine" windows_under_wine
fi
if [[ " ${passed[*]} " == *" zig "* ]]; then
  stage "build macOS (build-mac)" build_macos
fi
if [[ " ${passed[*]} " == *" build macOS (build-mac) "* ]]; then
  stage "macOS bundle checks" macos_checks
  stage "macOS instruction check canaries" macos_check_canaries
  stage "macOS unit tests compile and link" macos_unit_tests_link
fi

echo
echo "--- cross summary"
for s in "${passed[@]}"; do echo "passed: $s"; done
for s in "${failed[@]}"; do echo "FAILED: $s"; done
echo "cross: ${#passed[@]} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
