#!/usr/bin/env bash
# Every test of the project: installs what it needs (as root), builds the
# plug-in and its tests, runs them, then the sanitizer, fuzzing, cross-platform,
# third-party-host and release-package stages. Exits non-zero if any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/deps.sh || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
. "$root/tools/stages.sh"

main_tests() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$root/build" -j"$jobs" &&
    (cd "$root/build" && ctest --output-on-failure -j"$jobs")
}

stage "build and tests" main_tests
for s in test-sanitizers test-fuzz test-cross test-juce test-package; do
  [ -f "tools/$s.sh" ] && stage "$s" bash "tools/$s.sh"
done

stages_summary stages
