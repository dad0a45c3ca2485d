#!/usr/bin/env bash
# The JUCE host test: JUCE's own VST 3 and LV2 hosting load the built bundles and
# check them against the project's tables and engine (tests/juce/). Installs
# its Debian packages when run as root, builds the plug-in if needed, builds
# the test host (JUCE without optimisation, a minute or two on two cores) and
# runs it headless, its checks on GoogleTest. Closes with "juce: N passed".
#
# Build folders: OSTRILO_BUILD_DIR (default build/) for the plug-in and
# OSTRILO_JUCE_BUILD_DIR (default build-juce/) for the test host.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
plugin_build=${OSTRILO_BUILD_DIR:-$root/build}
juce_build=${OSTRILO_JUCE_BUILD_DIR:-$root/build-juce}
jobs=${OSTRILO_JOBS:-$(nproc 2>/dev/null || echo 2)}

give_up() {
  echo "test-juce: $*" >&2
  echo "juce: 0 passed, 1 failed"
  exit 1
}

tools/deps.sh "$root/tools/packages.txt" "$root/tools/packages-tests.txt" "$root/tools/packages-juce.txt" || give_up "missing Debian packages"

if [ ! -f "$plugin_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$plugin_build" -DCMAKE_BUILD_TYPE=Release >/dev/null || give_up "cannot configure the plug-in"
fi
cmake --build "$plugin_build" -j"$jobs" --target ostrilo ostrilo_moduleinfo ostrilo_lv2 >/dev/null || give_up "cannot build the plug-in"
bundle=$plugin_build/ostrilo.vst3
lv2_bundle=$plugin_build/ostrilo.lv2

start=$(date +%s)
mkdir -p "$juce_build"
cmake -S "$root/tests/juce" -B "$juce_build" -DCMAKE_BUILD_TYPE=Release >"$juce_build/configure.log" 2>&1 ||
  { cat "$juce_build/configure.log"; give_up "cannot configure tests/juce"; }
cmake --build "$juce_build" -j"$jobs" >"$juce_build/build.log" 2>&1 ||
  { tail -50 "$juce_build/build.log"; give_up "cannot build tests/juce"; }
echo "test-juce: host built in $(( $(date +%s) - start )) s with $jobs jobs"

host=$juce_build/ostrilo_juce_host_artefacts/Release/ostrilo_juce_host
[ -x "$host" ] || host=$(find "$juce_build" -type f -name ostrilo_juce_host -perm -u+x | head -1)
[ -n "$host" ] && [ -x "$host" ] || give_up "the test host was not built"
# Headless: no display is needed or wanted.
out=$juce_build/run.log
env -u DISPLAY "$host" "$bundle" "$lv2_bundle" >"$out" 2>&1
status=$?
cat "$out"
# GoogleTest's closing line says the run went to its end.
if ! grep -Eq '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$out"; then
  give_up "the test host stopped early (exit status $status)"
fi
sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/juce: \1 passed/p' "$out"
exit "$status"
