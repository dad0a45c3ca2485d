#!/usr/bin/env bash
# The Linux aarch64, Windows and macOS modules, cross-built from this source
# and checked here: the aarch64 unit and host tests under QEMU and its output
# against the x86-64 module's, the Windows DLL's tables, its test host and the unit tests under Wine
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

STAGE_MARK=---
. "$root/tools/stages.sh"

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

windows_arm64_tables() {
  . "$root/build-win-arm64/cross-checks.sh" || return 1
  # shellcheck disable=SC2086  # a list of object files
  bash "$root/tests/windows/check_windows_module.sh" "$module" $module_objects
}

windows_arm64_check_canary() {
  . "$root/build-win-arm64/cross-checks.sh" || return 1
  local out
  out=$(bash "$root/tests/windows/check_windows_arm64_module.sh" "$module" "$fma_canary")
  if [ $? -ne 0 ] && grep -Eq "fused multiply-add: 1 fmadd" <<<"$out"; then
    echo "ok   the check finds 'fmadd' in $(basename "$fma_canary")"
  else
    echo "FAIL the check missed 'fmadd' in $(basename "$fma_canary")"; return 1
  fi
}

# The test host and the unit tests for Windows on ARM: ARM64 console programs
# that need only system DLLs, to be run on such a machine.
windows_arm64_tests_link() {
  . "$root/build-win-arm64/cross-checks.sh" || return 1
  local f machine dlls ok=0
  for f in "$host_tests" "$unit_tests"; do
    machine=$(llvm-readobj --file-headers "$f" 2>/dev/null | sed -n 's/^ *Machine: IMAGE_FILE_MACHINE_\([A-Z0-9]*\).*/\1/p')
    dlls=$(llvm-readobj --coff-imports "$f" 2>/dev/null | sed -n 's/^ *Name: //p' | tr '\n' ' ' | sed 's/ $//')
    if [ "$machine" = ARM64 ] && [ "$dlls" = "KERNEL32.dll msvcrt.dll" ]; then
      echo "ok   $(basename "$f"): ARM64 executable, imports $dlls; not runnable here"
    else
      echo "FAIL $f: machine '$machine', imports '$dlls'"; ok=1
    fi
  done
  return $ok
}

# The universal tree's checks file, then the arm64 tree's under arm64_*.
macos_trees() {
  . "$root/build-mac/arm64/cross-checks.sh" || return 1
  arm64_engine_object=$engine_object arm64_fma_canary=$fma_canary arm64_unit_tests=$unit_tests
  . "$root/build-mac/cross-checks.sh"
}

macos_checks() {
  macos_trees || return 1
  bash "$root/tests/macos/check_macos_bundle.sh" "$bundle" "$identifier" \
    "x86_64=$engine_object" "arm64=$arm64_engine_object"
}

# The instruction check must see a fused multiply-add on both processors and
# an x87 multiply on x86_64.
macos_check_canaries() {
  macos_trees || return 1
  local c arch file expect out ok=0
  for c in "x86_64:$fma_canary:fused multiply-add: 1 vfmadd" "x86_64:$x87_canary:x87: [0-9]+ fmul" \
           "arm64:$arm64_fma_canary:fused multiply-add: 1 fmadd"; do
    IFS=: read -r arch file expect <<<"$c"
    out=$(bash "$root/tests/macos/check_macos_bundle.sh" --dsp-only "$arch" "$file")
    if [ $? -ne 0 ] && grep -Eq "$expect" <<<"$out"; then
      echo "ok   the check finds '$expect' in $(basename "$file") ($arch)"
    else
      echo "FAIL the check missed '$expect' in $(basename "$file") ($arch)"; ok=1
    fi
  done
  return $ok
}

macos_unit_tests_link() {
  macos_trees || return 1
  local c arch file header ok=0
  for c in "X86_64:$unit_tests" "ARM64:$arm64_unit_tests"; do
    arch=${c%%:*} file=${c#*:}
    header=$(llvm-objdump --macho --private-header "$file" 2>/dev/null | awk '$1 == "MH_MAGIC_64" {print $2, $5}')
    if [ "$header" = "$arch EXECUTE" ]; then
      echo "ok   $file: Mach-O $arch executable ($(llvm-nm "$file" | grep -c 'TestBody') test bodies); not runnable here"
    else
      echo "FAIL $file: '$header', expected a Mach-O $arch executable"; ok=1
    fi
  done
  return $ok
}

# The aarch64 build's own ctest: unit and host tests under QEMU, the module
# check with the aarch64 binutils.
aarch64_under_qemu() {
  local module=$root/build-aarch64/ostrilo.vst3/Contents/aarch64-linux/ostrilo.so machine
  machine=$(aarch64-linux-gnu-readelf -h "$module" 2>/dev/null | awk -F: '$1 ~ /Machine/ {gsub(/^ +/, "", $2); print $2}')
  if [ "$machine" = "AArch64" ]; then
    echo "ok   $(basename "$module"): ELF for AArch64"
  else
    echo "FAIL $module: machine '$machine', expected AArch64"; return 1
  fi
  (cd "$root/build-aarch64" && ctest --output-on-failure -j"$jobs" >ctest.log 2>&1)
  local rc=$?
  grep -E 'tests passed|tests failed|Failed|\*\*\*' "$root/build-aarch64/ctest.log" | tail -30 | sed 's/^/    /'
  return $rc
}

# One session through the x86-64 module (build/) and, under QEMU, the aarch64
# module: the output bytes must be equal.
renders_compared() {
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >"$root/build-configure.log" 2>&1 ||
      { tail -20 "$root/build-configure.log"; return 1; }
  fi
  cmake --build "$root/build" -j"$jobs" --target raw_render >"$root/build-raw-render.log" 2>&1 ||
    { grep -E 'error|Error' "$root/build-raw-render.log" | head -20; return 1; }
  bash "$root/tests/cross/compare_renders.sh" "$root/build" "$root/build-aarch64"
}

stage "packages" cross_deps
stage "build Linux aarch64 (build-aarch64)" build_aarch64
if [[ " ${passed[*]} " == *" build Linux aarch64 (build-aarch64) "* ]]; then
  stage "Linux aarch64 tests under QEMU" aarch64_under_qemu
  stage "x86-64 and aarch64 outputs compared" renders_compared
fi
stage "zig" ensure_zig
stage "build Windows (build-win)" build_windows
if [[ " ${passed[*]} " == *" build Windows (build-win) "* ]]; then
  stage "Windows module tables" windows_tables
  stage "Windows tests under Wine" windows_under_wine
fi
if [[ " ${passed[*]} " == *" zig "* ]]; then
  stage "build Windows arm64 (build-win-arm64)" build_windows_arm64
fi
if [[ " ${passed[*]} " == *" build Windows arm64 (build-win-arm64) "* ]]; then
  stage "Windows arm64 module tables" windows_arm64_tables
  stage "Windows arm64 instruction check canary" windows_arm64_check_canary
  stage "Windows arm64 tests compile and link" windows_arm64_tests_link
fi
if [[ " ${passed[*]} " == *" zig "* ]]; then
  stage "build macOS (build-mac)" build_macos
fi
if [[ " ${passed[*]} " == *" build macOS (build-mac) "* ]]; then
  stage "macOS bundle checks" macos_checks
  stage "macOS instruction check canaries" macos_check_canaries
  stage "macOS unit tests compile and link" macos_unit_tests_link
fi

stages_summary cross
