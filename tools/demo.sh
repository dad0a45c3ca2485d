#!/usr/bin/env bash
# The first thing to run on a fresh Debian machine: installs what the build
# needs (tools/packages.txt, as root; otherwise names what is missing), builds
# the plug-in in Release into build/, installs the VST 3 bundle into ~/.vst3
# and the CLAP module into ~/.clap, makes a demo signal (a 4 s sine sweep,
# then a 4 s chord) and renders it through the INSTALLED plug-in with some
# drive. The two files land in out/. Through sudo, only the package
# installation runs as root; the rest runs as the user who called sudo.
#
# Usage: tools/demo.sh [--gain G] [--bias B]   (defaults: gain 4, bias 0.2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
args=("$@")
gain=4
bias=0.2
while [ $# -gt 0 ]; do
  case $1 in
    --gain) gain=${2:?--gain needs a value}; shift 2 ;;
    --bias) bias=${2:?--bias needs a value}; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

step() { printf '\n==> %s\n' "$*"; }

. tools/sudo-user.sh
if invoked_by_sudo; then
  step "Installing the Debian packages in tools/packages.txt (as root)"
  tools/deps.sh || exit 1
  as_sudo_user "$root/tools/demo.sh" "${args[@]}"
fi

step "Checking the Debian packages in tools/packages.txt"
if ! tools/deps.sh; then
  echo >&2
  echo "demo.sh: the packages above are missing; install them, or run 'sudo tools/demo.sh'." >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
build=$root/build
step "Building the plug-in (Release) in build/"
# A new tree gets what the demo needs and no tests or benchmarks (their
# packages are the test stages'); a tree configured before keeps its options.
configure=(-DCMAKE_BUILD_TYPE=Release)
[ -f "$build/CMakeCache.txt" ] || configure+=(-DOSTRILO_TESTS=OFF -DOSTRILO_BENCH=OFF)
# A tree configured by someone else (root, in an earlier run through sudo)
# remembers their home as the place to install; this run installs into ours.
cached() { sed -n "s/^$1:PATH=//p" "$build/CMakeCache.txt" 2>/dev/null || true; }
for var in OSTRILO_INSTALL_DIR:.vst3 OSTRILO_CLAP_INSTALL_DIR:.clap; do
  case $(cached "${var%%:*}") in
    */"${var#*:}") [ "$(cached "${var%%:*}")" = "$HOME/${var#*:}" ] || configure+=(-D"${var%%:*}=$HOME/${var#*:}") ;;
  esac
done
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
# Everything a plain `cmake --install` copies, and the two programs below.
cmake --build "$build" -j"$jobs" --target ostrilo ostrilo_moduleinfo ostrilo_clap ostrilo-render ostrilo-siggen

step "Installing the VST 3 bundle and the CLAP module"
cmake --install "$build"
vst3_dir=$(cached OSTRILO_INSTALL_DIR)
clap_dir=$(cached OSTRILO_CLAP_INSTALL_DIR)
installed=${vst3_dir:-$HOME/.vst3}/ostrilo.vst3
installed_clap=${clap_dir:-$HOME/.clap}/ostrilo.clap
[ -f "$installed/Contents/$(uname -m)-linux/ostrilo.so" ] || {
  echo "demo.sh: the installed bundle is not where it should be: $installed" >&2
  exit 1
}
[ -f "$installed_clap" ] || {
  echo "demo.sh: the installed CLAP module is not where it should be: $installed_clap" >&2
  exit 1
}

mkdir -p "$root/out"
step "Making the demo signal: a 4 s stereo sweep (20 Hz to 20 kHz), then a 4 s A minor chord"
"$build/render/ostrilo-siggen" demo "$root/out/demo-in.wav" --seconds 8 --channels 2 --amplitude 0.8 --rate 48000

step "Rendering it through the installed plug-in (Gain $gain, Bias $bias)"
"$build/render/ostrilo-render" --plugin "$installed" --gain "$gain" --bias "$bias" \
  "$root/out/demo-in.wav" "$root/out/demo-out.wav"

cat <<EOF

Done.
  VST 3 bundle:       $installed
  CLAP module:        $installed_clap
  demo input:         $root/out/demo-in.wav
  clipped output:     $root/out/demo-out.wav
Listen to both with any audio player (for example 'aplay out/demo-out.wav',
from Debian's alsa-utils package), load the plug-in in any VST 3 or CLAP host,
or render your own files:
  build/render/ostrilo-render --gain 4 --bias 0.2 IN.wav OUT.wav
EOF
