#!/usr/bin/env bash
# The first thing to run on a fresh Debian machine: installs what the build
# needs (as root; otherwise names what is missing), builds the plug-in in
# Release into build/, installs the bundle into ~/.vst3, makes a demo signal
# (a sine sweep, then a chord) and renders it through the INSTALLED plug-in
# with some drive. The two files land in out/. Through sudo, only the package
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
# A tree configured by someone else (root, in an earlier run through sudo)
# remembers their ~/.vst3 as the place to install; this run installs into ours.
configure=(-DCMAKE_BUILD_TYPE=Release)
cached=$(sed -n 's/^OSTRILO_INSTALL_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
case $cached in
  */.vst3) [ "$cached" = "$HOME/.vst3" ] || configure+=(-DOSTRILO_INSTALL_DIR="$HOME/.vst3") ;;
esac
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target ostrilo ostrilo_moduleinfo ostrilo-render ostrilo-siggen

step "Installing the bundle"
cmake --install "$build"
dest=$(sed -n 's/^OSTRILO_INSTALL_DIR:PATH=//p' "$build/CMakeCache.txt")
installed=${dest:-$HOME/.vst3}/ostrilo.vst3
[ -f "$installed/Contents/$(uname -m)-linux/ostrilo.so" ] || {
  echo "demo.sh: the installed bundle is not where it should be: $installed" >&2
  exit 1
}

mkdir -p "$root/out"
step "Making the demo signal: an 8 s stereo sweep (20 Hz to 20 kHz), then an A minor chord"
"$build/render/ostrilo-siggen" demo "$root/out/demo-in.wav" --seconds 8 --channels 2 --amplitude 0.8 --rate 48000

step "Rendering it through the installed plug-in (Gain $gain, Bias $bias)"
"$build/render/ostrilo-render" --plugin "$installed" --gain "$gain" --bias "$bias" \
  "$root/out/demo-in.wav" "$root/out/demo-out.wav"

cat <<EOF

Done.
  plug-in installed:  $installed
  demo input:         $root/out/demo-in.wav
  clipped output:     $root/out/demo-out.wav
Listen to both with any audio player (for example 'aplay out/demo-out.wav',
from Debian's alsa-utils package), load the bundle in any VST 3 host, or
render your own files:
  build/render/ostrilo-render --gain 4 --bias 0.2 IN.wav OUT.wav
EOF
