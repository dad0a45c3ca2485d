#!/usr/bin/env bash
# Builds the five bundles from this one source tree: Linux x86-64 into build/,
# Linux aarch64 (Debian's cross GCC) into build-aarch64/, Windows x86-64
# (mingw-w64) into build-win/, Windows arm64 (zig) into build-win-arm64/ and
# the universal macOS bundle (zig; its arm64 slice in build-mac/arm64/) into
# build-mac/, each with the tests that its platform gets here. Installs the Debian packages (as
# root) and zig (npm) that it needs. Exits non-zero if any build fails.
#   tools/build-all.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
. "$root/tools/cross-common.sh"

"$root/tools/deps.sh" "$root/tools/packages.txt" "$root/tools/packages-tests.txt" "$root/tools/packages-cross.txt" || exit 1

status=0
build() {
  local name=$1 module=$2; shift 2
  echo "--- $name"
  if "$@"; then
    echo "    $module ($(stat -c %s "$module") bytes)"
  else
    status=1
  fi
}
build "Linux" "$root/build/ostrilo.vst3/Contents/x86_64-linux/ostrilo.so" build_tree "$root/build" ""
build "Linux aarch64" "$root/build-aarch64/ostrilo.vst3/Contents/aarch64-linux/ostrilo.so" build_aarch64
build "Windows" "$root/build-win/ostrilo.vst3/Contents/x86_64-win/ostrilo.vst3" build_windows
build "Windows arm64" "$root/build-win-arm64/ostrilo.vst3/Contents/arm64-win/ostrilo.vst3" build_windows_arm64
build "macOS (universal)" "$root/build-mac/ostrilo.vst3/Contents/MacOS/ostrilo" build_macos
exit $status
