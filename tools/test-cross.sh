#!/usr/bin/env bash
# The Linux aarch64, Windows and macOS modules, cross-built from this source
# and checked here: the aarch64 unit and host tests under QEMU and its output
# against the x86-64 module's, the Windows DLL's tables, its test host and the unit tests under Wine
# (headless, in a fresh Wine prefix), the macOS bundle's Mach-O tables, Info.plist and
# instructions, and the macOS unit tests compiled and linked (they cannot run
# on Linux); for the CLAP modules the same tables, the Windows x86-64 one's
# own CLAP host under Wine and the aarch64 one's under QEMU (in its ctest).
# Installs its Debian packages (as root) and zig (npm) first.
# Exits non-zero if any stage fails.
#   tools/test-cross.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
. "$root/tools/cross-common.sh"

. "$root/tools/stages.sh"

trap stop_wine EXIT

windows_tables() {
  . "$root/build-win/cross-checks.sh" || return 1
  # shellcheck disable=SC2086  # a list of object files
  bash "$root/tests/windows/check_windows_module.sh" "$module" $module_objects
}

# A tree's ostrilo.clap: the DLL checks with the CLAP entry as the one export
# and no calls of its own required from KERNEL32.
clap_tables() {
  local clap_host clap_module clap_objects emulator processor
  . "$root/$1/clap-host.sh" || return 1
  # shellcheck disable=SC2086  # a list of object files
  WANT_EXPORTS=clap_entry WANT_KERNEL32= COM_IDS=0 \
    bash "$root/tests/windows/check_windows_module.sh" "$clap_module" $clap_objects
}

windows_under_wine() {
  . "$root/build-win/cross-checks.sh" || return 1
  start_wine || return 1
  local ok=0
  run_wine "Windows host tests" '^\[  PASSED  \] [1-9][0-9]* test' "$host_tests" --gtest_brief=1 "Z:$module" || ok=1
  local clap_host clap_module clap_objects emulator processor
  if . "$root/build-win/clap-host.sh"; then
    run_wine "Windows CLAP host checks" '^\[  PASSED  \] [1-9][0-9]* test' "$clap_host" --gtest_brief=1 "Z:$clap_module" || ok=1
  else
    ok=1
  fi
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

# What the instruction checks must report on each canary object, by its
# source file and processor.
canary_finding() {
  case "$1:$(basename "$2")" in
    x86_64:fused.c.*) echo "fused multiply-add:.* 1 vfmadd" ;;
    x86_64:x87.c.*) echo "x87:.* [0-9]+ fmul" ;;
    arm64:fused.c.*) echo "fused multiply-add:.* 1 fmadd" ;;
    arm64:fused_lanes.c.*) echo "fused multiply-add:.* [0-9]+ fmla" ;;
    *) echo "no finding known for $2" >&2; return 1 ;;
  esac
}

# check_canaries ARCH CHECK... -- OBJECT...: the check run on each canary
# alone must fail and report the canary's finding.
check_canaries() {
  local arch=$1 out expect o ok=0 check=()
  shift
  while [ "$1" != -- ]; do check+=("$1"); shift; done
  shift
  [ $# -gt 0 ] || { echo "FAIL no canaries for $arch"; return 1; }
  for o in "$@"; do
    expect=$(canary_finding "$arch" "$o") || { ok=1; continue; }
    out=$("${check[@]}" "$o")
    if [ $? -ne 0 ] && grep -Eq "$expect" <<<"$out"; then
      echo "ok   the check finds '$expect' in $(basename "$o") ($arch)"
    else
      echo "FAIL the check missed '$expect' in $(basename "$o") ($arch)"; ok=1
    fi
  done
  return $ok
}

windows_arm64_check_canary() {
  . "$root/build-win-arm64/cross-checks.sh" || return 1
  # shellcheck disable=SC2086  # a list of object files
  check_canaries arm64 bash "$root/tests/windows/check_windows_module.sh" "$module" -- $canaries
}

# The test host and the unit tests for Windows on ARM: ARM64 console programs
# that need only system DLLs, to be run on such a machine.
windows_arm64_tests_link() {
  . "$root/build-win-arm64/cross-checks.sh" || return 1
  local f machine dlls ok=0
  local clap_host clap_module clap_objects emulator processor
  . "$root/build-win-arm64/clap-host.sh" || return 1
  for f in "$host_tests" "$unit_tests" "$clap_host"; do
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
  arm64_engine_object=$engine_object arm64_canaries=$canaries arm64_unit_tests=$unit_tests
  . "$root/build-mac/cross-checks.sh"
}

macos_checks() {
  macos_trees || return 1
  bash "$root/tests/macos/check_macos_bundle.sh" "$bundle" "$identifier" \
    "x86_64=$engine_object" "arm64=$arm64_engine_object"
}

# The CLAP bundle: the same Mach-O, signature and Info.plist checks, with
# clap_entry as the one export, over the CLAP module's objects of each slice.
macos_clap_checks() {
  macos_trees || return 1
  local clap_bundle clap_identifier clap_objects o args=()
  . "$root/build-mac/arm64/clap-bundle.sh" || return 1
  for o in $clap_objects; do args+=("arm64=$o"); done
  . "$root/build-mac/clap-bundle.sh" || return 1
  local x86=()
  for o in $clap_objects; do x86+=("x86_64=$o"); done
  WANT_EXPORTS=_clap_entry WANT_IMPORTS="_calloc _free" \
    bash "$root/tests/macos/check_macos_bundle.sh" "$clap_bundle" "$clap_identifier" "${x86[@]}" "${args[@]}"
}

# The instruction check must see fused multiply-adds on both processors and
# an x87 multiply on x86_64.
macos_check_canaries() {
  macos_trees || return 1
  local ok=0
  # shellcheck disable=SC2086  # lists of object files
  check_canaries x86_64 bash "$root/tests/macos/check_macos_bundle.sh" --dsp-only x86_64 -- $canaries || ok=1
  # shellcheck disable=SC2086
  check_canaries arm64 bash "$root/tests/macos/check_macos_bundle.sh" --dsp-only arm64 -- $arm64_canaries || ok=1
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

# An aarch64 tree's own ctest (build-aarch64 unless named): unit and host
# tests under QEMU, the module check with the aarch64 binutils.
aarch64_under_qemu() {
  local tree=$root/${1:-build-aarch64} machine module
  module=$tree/ostrilo.vst3/Contents/aarch64-linux/ostrilo.so
  machine=$(aarch64-linux-gnu-readelf -h "$module" 2>/dev/null | awk -F: '$1 ~ /Machine/ {gsub(/^ +/, "", $2); print $2}')
  if [ "$machine" = "AArch64" ]; then
    echo "ok   $(basename "$module"): ELF for AArch64"
  else
    echo "FAIL $module: machine '$machine', expected AArch64"; return 1
  fi
  run_ctest "$tree"
}

# One session through the x86-64 module (build/) and, under QEMU, an aarch64
# tree's module (build-aarch64 unless named): the output bytes must be equal.
renders_compared() {
  # The build's output goes to this stage's log with the rest.
  # A tree the demo configured has no tests, raw_render among them.
  if [ ! -f "$root/build/CMakeCache.txt" ] || grep -q '^OSTRILO_TESTS:BOOL=OFF' "$root/build/CMakeCache.txt"; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DOSTRILO_TESTS=ON || return 1
  fi
  cmake --build "$root/build" -j"$jobs" --target raw_render || return 1
  bash "$root/tests/cross/compare_renders.sh" "$root/build" "$root/${1:-build-aarch64}"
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
  stage "Windows CLAP module tables" clap_tables build-win
  stage "Windows tests under Wine" windows_under_wine
fi
# The compiler of the macOS and Windows arm64 modules, run here on aarch64.
if [[ " ${passed[*]} " == *" zig "* ]]; then
  stage "build Linux aarch64 with zig's clang (build-aarch64-clang)" build_aarch64_clang
fi
if [[ " ${passed[*]} " == *" build Linux aarch64 with zig's clang (build-aarch64-clang) "* ]]; then
  stage "Linux aarch64 (clang) tests under QEMU" aarch64_under_qemu build-aarch64-clang
  stage "x86-64 and aarch64 (clang) outputs compared" renders_compared build-aarch64-clang
fi
if [[ " ${passed[*]} " == *" zig "* ]]; then
  stage "build Windows arm64 (build-win-arm64)" build_windows_arm64
fi
if [[ " ${passed[*]} " == *" build Windows arm64 (build-win-arm64) "* ]]; then
  stage "Windows arm64 module tables" windows_arm64_tables
  stage "Windows arm64 CLAP module tables" clap_tables build-win-arm64
  stage "Windows arm64 instruction check canary" windows_arm64_check_canary
  stage "Windows arm64 tests compile and link" windows_arm64_tests_link
fi
if [[ " ${passed[*]} " == *" zig "* ]]; then
  stage "build macOS (build-mac)" build_macos
fi
if [[ " ${passed[*]} " == *" build macOS (build-mac) "* ]]; then
  stage "macOS bundle checks" macos_checks
  stage "macOS CLAP bundle checks" macos_clap_checks
  stage "macOS instruction check canaries" macos_check_canaries
  stage "macOS unit tests compile and link" macos_unit_tests_link
fi

stages_summary cross
