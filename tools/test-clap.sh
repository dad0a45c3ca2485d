#!/usr/bin/env bash
# The CLAP plug-ins as hosts see them: Debian's qtractor lists both of
# ostrilo.clap's plug-ins, mono and stereo, with its scanner, and each one's
# output for a session with parameter changes inside blocks (the stereo one's
# on both channels) equals, bit for bit, ostrilo-render's through the
# VST 3 module (which ends its blocks at each change): on x86-64, for the
# aarch64 module under QEMU and for the Windows x86-64 module under Wine, each
# rendered by the own host built for it. Installs its Debian packages (as
# root) first. Ends with "clap: N passed, N failed".
#   tools/test-clap.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
. "$root/tools/cross-common.sh"

STAGE_MARK=---
. "$root/tools/stages.sh"

tmp=$(mktemp -d /tmp/ostrilo-clap.XXXXXX)
cleanup() { stop_wine; rm -rf "$tmp"; }
trap cleanup EXIT

packages() {
  "$root/tools/deps.sh" "$root/tools/packages.txt" "$root/tools/packages-tests.txt" "$root/tools/packages-clap.txt"
}

native_build() {
  # A tree the demo configured has no tests, the own CLAP host among them.
  if [ ! -f "$root/build/CMakeCache.txt" ] || grep -q '^OSTRILO_TESTS:BOOL=OFF' "$root/build/CMakeCache.txt"; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DOSTRILO_TESTS=ON >"$tmp/configure.log" 2>&1 ||
      { tail -20 "$tmp/configure.log"; return 1; }
  fi
  cmake --build "$root/build" -j"$jobs" --target ostrilo ostrilo_clap clap_host ostrilo-render >"$tmp/build.log" 2>&1 ||
    { grep -E 'error|Error' "$tmp/build.log" | head -20; return 1; }
}

# The scanner qtractor runs on every plug-in it finds: one line per plug-in,
# CLAP|NAME|AUDIO IN:OUT|MIDI IN:OUT|PARAMETERS IN:OUT|FLAGS|FILE|INDEX|...
# Both of the module's plug-ins, in the factory's order.
qtractor_scan() {
  local scanner lines name audio midi controls index want ok=0 i=0
  scanner=$(dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -1)
  [ -x "$scanner" ] || { echo "FAIL qtractor_plugin_scan not found (Debian: qtractor)"; return 1; }
  lines=$(echo "CLAP:$root/build/ostrilo.clap" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>"$tmp/scan.err" |
    grep '^CLAP|')
  printf '%s\n' "$lines" | sed 's/^/    /'
  [ "$(grep -c . <<<"$lines")" = 2 ] || { echo "FAIL qtractor's scanner lists $(grep -c . <<<"$lines") plug-ins, expected 2"; ok=1; }
  for want in "Sandvane hard clipper example|1:1" "Sandvane hard clipper example (stereo)|2:2"; do
    IFS='|' read -r _ name audio midi controls _ _ index _ <<<"$(sed -n "$((i + 1))p" <<<"$lines")"
    if [ "$name|$audio" = "$want" ] && [ "$midi" = "0:0" ] && [ "$controls" = "2:0" ] && [ "$index" = "$i" ]; then
      echo "ok   qtractor lists '$name' (plug-in $index) with audio $audio, no MIDI, two parameters"
    else
      tail -5 "$tmp/scan.err" | sed 's/^/    stderr: /'
      echo "FAIL qtractor's scanner, plug-in $i: name '$name', audio '$audio', MIDI '$midi', parameters '$controls', index '$index' (expected '$want')"
      ok=1
    fi
    i=$((i + 1))
  done
  return $ok
}

# The session's input and automation from the own host, rendered by
# ostrilo-render through the VST 3 module; and the same with one change a
# sample late, which every comparison must tell apart.
session() {
  local host=$root/build/tests/clap/clap_host render=$root/build/render/ostrilo-render
  "$host" --session-input "$tmp" || return 1
  sed 's/^0.020833333333333332 Gain/0.020854166666666666 Gain/' "$tmp/session-automation.txt" >"$tmp/late.txt"
  cmp -s "$tmp/session-automation.txt" "$tmp/late.txt" && { echo "FAIL the late session is the same"; return 1; }
  for a in session-automation:session-vst3 late:late-vst3; do
    "$render" --quiet --plugin "$root/build/ostrilo.vst3" --automation "$tmp/${a%%:*}.txt" --block 256 \
      "$tmp/session-in.wav" "$tmp/${a#*:}.wav" >"$tmp/render.log" 2>&1 ||
      { cat "$tmp/render.log"; echo "FAIL ostrilo-render"; return 1; }
  done
  echo "ok   session rendered by ostrilo-render through the VST 3 module"
}

# compare_with NAME RUN...: RUN --session-compare MODULE WAV ID must pass on
# the session and fail on the late one, for each plug-in ID of the module
# (the stereo one on both channels).
clap_ids="vexmoor.ostrilo vexmoor.ostrilo.stereo"
compare_with() {
  local name=$1 out id ok=0; shift
  for id in $clap_ids; do
    out=$("$@" "$tmp/session-vst3.wav" "$id" 2>&1) || { echo "$out" | sed 's/^/    /'; echo "FAIL $name, $id"; ok=1; continue; }
    echo "$out" | sed 's/^/    /'
    if "$@" "$tmp/late-vst3.wav" "$id" >/dev/null 2>&1; then
      echo "FAIL $name, $id: a change one sample late went unnoticed"; ok=1; continue
    fi
    echo "ok   $name, $id: the VST 3 module's bits, and a change one sample late is told apart"
  done
  return $ok
}

x86_64_compared() {
  compare_with "x86-64 CLAP module" "$root/build/tests/clap/clap_host" --session-compare "$root/build/ostrilo.clap"
}

aarch64_compared() {
  build_aarch64 || return 1
  local clap_host clap_module emulator processor
  . "$root/build-aarch64/clap-host.sh" || return 1
  # shellcheck disable=SC2086  # the emulator is a command with its arguments
  compare_with "aarch64 CLAP module under QEMU" $emulator "$clap_host" --session-compare "$clap_module"
}

windows_compared() {
  build_windows || return 1
  local clap_host clap_module emulator processor
  . "$root/build-win/clap-host.sh" || return 1
  start_wine || return 1
  local ok=0
  compare_with "Windows x86-64 CLAP module under Wine" wine_compare_status || ok=1
  stop_wine
  return $ok
}
# The Windows host under Wine, its files on drive Z:, with its exit status.
wine_compare_status() {
  local out
  out=$(set -o pipefail; timeout 300 "$wine" "$clap_host" --session-compare "Z:$clap_module" "Z:$1" "$2" 2>/dev/null | tr -d '\r')
  local rc=$?
  printf '%s\n' "$out"
  return $rc
}

stage "packages" packages
stage "native build" native_build
if [[ " ${passed[*]} " == *" native build "* ]]; then
  stage "qtractor's plug-in scanner" qtractor_scan
  stage "comparison session" session
fi
if [[ " ${passed[*]} " == *" comparison session "* ]]; then
  stage "CLAP (x86-64) and VST 3 outputs compared" x86_64_compared
  stage "CLAP (aarch64, QEMU) and VST 3 outputs compared" aarch64_compared
  stage "CLAP (Windows x86-64, Wine) and VST 3 outputs compared" windows_compared
fi

stages_summary clap
