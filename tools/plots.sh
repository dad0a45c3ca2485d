#!/usr/bin/env bash
# Renders the pictures in docs/ from measurements of the real plug-in:
#   docs/transfer.png  the static transfer curve for a few Gain and Bias settings
#   docs/aliasing.png  a 5 kHz sine driven into clipping at 48 kHz, through
#                      ostrilo and through a plain hard clip, with the aliasing level
#   docs/glide.png     the glide after a Gain step
# Installs gnuplot when run as root (tools/packages-plots.txt). The plug-in and
# the measuring tool are built in OSTRILO_BUILD_DIR (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${OSTRILO_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

tools/deps.sh tools/packages.txt tools/packages-plots.txt || {
  echo "plots.sh: install the packages above, or run it as root" >&2
  exit 1
}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target ostrilo ostrilo-plotdata >/dev/null

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/tools/ostrilo-plotdata" "$data" --plugin "$build/ostrilo.vst3"
mkdir -p "$root/docs"
gnuplot -e "data='$data'; docs='$root/docs'" tools/plots.gp
echo
echo "Written: docs/transfer.png docs/aliasing.png docs/glide.png"
