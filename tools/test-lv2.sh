#!/usr/bin/env bash
# The LV2 plug-in in real LV2 hosts, all from Debian: lilv's lv2ls and lv2info
# read its description, sord_validate checks it against LV2's
# own vocabulary (.ttl files), lv2apply, lv2file and lv2proc render a file through it (the
# same bytes as ostrilo-render through the VST 3 module), jalv runs it on a
# JACK server with the dummy back end, Ardour 7 headless finds it by URI, plays
# through it, saves and reloads it; the bundle's stereo plug-in likewise
# (lv2apply on a stereo file, jalv with both channels, Ardour on a stereo
# track); and the aarch64 object's output under QEMU is compared with
# x86-64's. Installs its Debian packages when run as root, builds what it
# needs, and closes with "lv2: N passed, N failed".
#
# OSTRILO_BUILD_DIR (default build/) is the x86-64 tree, OSTRILO_AARCH64_DIR
# (default build-aarch64/) the aarch64 one, configured here if need be.
# OSTRILO_TEST_LV2_BUNDLE tests an installed ostrilo.lv2 instead of the
# built one (and OSTRILO_TEST_BUNDLE names the VST 3 bundle to compare with).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${OSTRILO_BUILD_DIR:-$root/build}
aarch64=${OSTRILO_AARCH64_DIR:-$root/build-aarch64}
jobs=${OSTRILO_JOBS:-$(nproc 2>/dev/null || echo 2)}
. "$root/tools/stages.sh"

give_up() {
  echo "test-lv2: $*" >&2
  echo "lv2: 0 passed, 1 failed"
  exit 1
}

# jackd2 asks whether to enable realtime scheduling on installation; the
# answer is given first so that the installation asks nothing.
if [ "$(id -u)" -eq 0 ] && command -v debconf-set-selections >/dev/null; then
  echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
fi
tools/deps.sh "$root/tools/packages.txt" "$root/tools/packages-tests.txt" "$root/tools/packages-lv2.txt" || give_up "missing Debian packages"

# A tree the demo configured has no tests: this stage needs its LV2 host.
if [ ! -f "$build/CMakeCache.txt" ] || grep -q '^OSTRILO_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTRILO_TESTS=ON >/dev/null || give_up "cannot configure $build"
fi
cmake --build "$build" -j"$jobs" --target ostrilo_lv2 ostrilo ostrilo-render ostrilo-siggen lv2_raw_render \
  >/dev/null || give_up "cannot build the plug-ins and the renderer"

tmp=$(mktemp -d /tmp/ostrilo-lv2.XXXXXX)
pids=()
# Every server and client this script starts is stopped by its id.
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The bundle alone on the LV2 path, before the system's (LV2's own vocabulary
# bundles give the classes their names).
bundle=${OSTRILO_TEST_LV2_BUNDLE:-$build/ostrilo.lv2}
vst3=${OSTRILO_TEST_BUNDLE:-$build/ostrilo.vst3}
mkdir -p "$tmp/lv2"
cp -r "$bundle" "$tmp/lv2/ostrilo.lv2" || give_up "no bundle at $bundle"
export LV2_PATH=$tmp/lv2:/usr/lib/lv2
uri=urn:vexmoor:ostrilo
render=$build/render/ostrilo-render
siggen=$build/render/ostrilo-siggen

# peak FILE: the file's peak level in dBFS, as ostrilo-render measures its input.
peak() {
  "$render" --plugin "$vst3" "$1" "$tmp/peak-discard.wav" 2>&1 | sed -n 's/.*peak in \(-*[0-9.]*\) dBFS.*/\1/p'
}
# samples WAV OUT: the file's sample bytes (its data chunk). The headers may
# differ: libsndfile stamps the time into the PEAK chunk of a float file.
samples() {
  local off
  off=$(grep -obUa data "$1" | head -1 | cut -d: -f1)
  [ -n "$off" ] && tail -c +$((off + 9)) "$1" >"$2"
}
# near A B TOLERANCE: |A - B| <= TOLERANCE.
# Ardour's peak meters, read while its dummy engine plays, come out a tenth of
# a dB or two low now and then on a loaded machine (seen: -18.16 for -18.00
# on two busy cores); the settings the checks tell apart differ by 2 dB.
ardour_meter_tolerance=0.5
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && d <= t) }'; }

# ---------------------------------------------------------------- lilv
lilv_lists_and_describes() {
  local ok=0 info
  if lv2ls 2>/dev/null | grep -qx "$uri"; then echo "ok   lv2ls lists $uri"; else echo "FAIL lv2ls does not list $uri"; ok=1; fi
  info=$(lv2info "$uri" 2>/dev/null) || { echo "FAIL lv2info $uri failed"; return 1; }
  # What the description must say, as lv2info prints it.
  local want=(
    "Name:              Sandvane hard clipper example"
    "Class:             Waveshaper Plugin"
    "Author:            Vexmoor"
    "Has latency:       no"
    "Optional Features: http://lv2plug.in/ns/lv2core#hardRTCapable"
  )
  local line
  for line in "${want[@]}"; do
    if grep -qF "$line" <<<"$info"; then echo "ok   lv2info: $line"; else echo "FAIL lv2info lacks '$line'"; ok=1; fi
  done
  if grep -q "Required Features" <<<"$info"; then echo "FAIL lv2info lists required features"; ok=1; fi
  # The ports: index, symbol, name, then range and default for the controls.
  local ports
  ports=$(awk '/^\tPort [0-9]+:/ { if (p != "") print p; p = $2 }
               p == "" { next }
               /Symbol:/ { p = p " " $2 } /Name:/ { p = p " " $2 }
               /Minimum:/ { p = p " " $2 } /Maximum:/ { p = p " " $2 } /Default:/ { p = p " " $2 }
               END { if (p != "") print p }' <<<"$info")
  local expected="0: in In
1: out Out
2: gain Gain 0.100000 10.000000 1.000000
3: bias Bias -2.500000 2.500000 0.000000"
  if [ "$ports" = "$expected" ]; then
    echo "ok   lv2info: ports in, out, gain (0.1 to 10, default 1), bias (-2.5 to 2.5, default 0)"
  else
    echo "FAIL lv2info ports:"; echo "$ports"; echo "expected:"; echo "$expected"; ok=1
  fi
  stereo_described || ok=1
  return $ok
}

# The stereo plug-in beside it: its name and class, and its audio ports as
# two left/right pairs (LV2's port groups) before the same two controls.
stereo_described() {
  local ok=0 info line ports
  if lv2ls 2>/dev/null | grep -qx "$uri#stereo"; then echo "ok   lv2ls lists $uri#stereo"; else echo "FAIL lv2ls does not list $uri#stereo"; ok=1; fi
  info=$(lv2info "$uri#stereo" 2>/dev/null) || { echo "FAIL lv2info $uri#stereo failed"; return 1; }
  for line in "Name:              Sandvane hard clipper example (stereo)" "Class:             Waveshaper Plugin" \
    "Has latency:       no" "Optional Features: http://lv2plug.in/ns/lv2core#hardRTCapable"; do
    if grep -qF "$line" <<<"$info"; then echo "ok   lv2info, stereo: $line"; else echo "FAIL lv2info, stereo, lacks '$line'"; ok=1; fi
  done
  if grep -q "Required Features" <<<"$info"; then echo "FAIL lv2info lists required features of the stereo plug-in"; ok=1; fi
  ports=$(awk '/^\tPort [0-9]+:/ { if (p != "") print p; p = $2; sub(/:$/, "", p) }
               p == "" { next }
               { v = $0; sub(/^[^:]*: */, "", v) }
               /^\t\t(Symbol|Name|Group|Minimum|Maximum|Default):/ { p = p " | " v }
               /^\t\tDesignation:/ { sub(/.*#/, "", v); p = p " | " v }
               END { if (p != "") print p }' <<<"$info")
  local expected="0 | in_l | In L | $uri#stereo-in | left
1 | in_r | In R | $uri#stereo-in | right
2 | out_l | Out L | $uri#stereo-out | left
3 | out_r | Out R | $uri#stereo-out | right
4 | gain | Gain | 0.100000 | 10.000000 | 1.000000
5 | bias | Bias | -2.500000 | 2.500000 | 0.000000"
  if [ "$ports" = "$expected" ]; then
    echo "ok   lv2info, stereo: in_l and in_r, out_l and out_r as left/right pairs, then gain and bias as the mono plug-in's"
  else
    echo "FAIL lv2info, stereo ports:"; echo "$ports"; echo "expected:"; echo "$expected"; ok=1
  fi
  return $ok
}

# sord_validate over LV2's own vocabulary files (those lv2_validate
# lists, port groups among them) and the bundle's. (lv2lint, which checks
# more, is not packaged in Debian.)
ttl_validates() {
  local out
  out=$(lv2_validate "$tmp/lv2/ostrilo.lv2/manifest.ttl" "$tmp/lv2/ostrilo.lv2/ostrilo.ttl" 2>&1)
  local status=$?
  if [ $status -eq 0 ] && grep -q "Found 0 errors" <<<"$out" && ! grep -qi "^error" <<<"$out"; then
    echo "ok   sord_validate: $(grep -o 'Found 0 errors.*' <<<"$out")"
  else
    echo "FAIL sord_validate:"; echo "$out" | grep -v '^Skipping' | head -20; return 1
  fi
}

# ---------------------------------------------------------------- files
# lv2apply at fixed settings against ostrilo-render through the VST 3
# module; lv2file and lv2proc at odd block sizes against the same bytes.
files_render_the_same_bytes() {
  local ok=0 f
  "$siggen" demo "$tmp/in.wav" --seconds 2 --amplitude 0.9 --subtype float >/dev/null ||
    { echo "FAIL ostrilo-siggen wrote no input"; return 1; }
  "$render" --plugin "$vst3" --gain 3 --bias 0.4 -q "$tmp/in.wav" "$tmp/vst3.wav" ||
    { echo "FAIL ostrilo-render failed"; return 1; }
  timeout 60 lv2apply -i "$tmp/in.wav" -o "$tmp/lv2apply.wav" -c gain 3 -c bias 0.4 "$uri" >/dev/null 2>&1
  timeout 60 lv2file -i "$tmp/in.wav" -o "$tmp/lv2file.wav" -p gain:3 -p bias:0.4 -b 77 "$uri" >/dev/null 2>&1
  timeout 60 lv2proc -i "$tmp/in.wav" -o "$tmp/lv2proc.wav" -c gain:3 -c bias:0.4 -n 333 "$uri" >/dev/null 2>&1
  if cmp -s "$tmp/in.wav" "$tmp/vst3.wav"; then echo "FAIL the renderer left the input as it was"; ok=1; fi
  samples "$tmp/vst3.wav" "$tmp/vst3.raw"
  for f in "lv2apply" "lv2file (blocks of 77)" "lv2proc (blocks of 333)"; do
    local file=$tmp/${f%% *}.wav
    if [ ! -s "$file" ] || ! samples "$file" "$file.raw"; then
      echo "FAIL $f wrote no file"; ok=1
    elif cmp -s "$file.raw" "$tmp/vst3.raw"; then
      echo "ok   $f at Gain 3, Bias 0.4: the same $(stat -c %s "$file.raw") sample bytes as ostrilo-render through the VST 3 module"
    else
      echo "FAIL $f differs from ostrilo-render: $(cmp "$file.raw" "$tmp/vst3.raw" | head -1)"; ok=1
    fi
  done
  # A stereo file (its right channel 3 dB below the left) through the stereo
  # plug-in, against ostrilo-render, which runs each channel through a mono
  # VST 3 instance of its own: the same interleaved bytes.
  "$siggen" demo "$tmp/in2.wav" --seconds 2 --amplitude 0.9 --channels 2 --subtype float >/dev/null ||
    { echo "FAIL ostrilo-siggen wrote no stereo input"; return 1; }
  "$render" --plugin "$vst3" --gain 3 --bias 0.4 -q "$tmp/in2.wav" "$tmp/vst3-2.wav" ||
    { echo "FAIL ostrilo-render failed on the stereo file"; return 1; }
  timeout 60 lv2apply -i "$tmp/in2.wav" -o "$tmp/lv2apply-2.wav" -c gain 3 -c bias 0.4 "$uri#stereo" >/dev/null 2>&1
  samples "$tmp/vst3-2.wav" "$tmp/vst3-2.raw"
  if [ ! -s "$tmp/lv2apply-2.wav" ] || ! samples "$tmp/lv2apply-2.wav" "$tmp/lv2apply-2.raw"; then
    echo "FAIL lv2apply wrote no stereo file"; ok=1
  elif [ "$(stat -c %s "$tmp/vst3-2.raw")" != $((2 * $(stat -c %s "$tmp/vst3.raw"))) ]; then
    echo "FAIL ostrilo-render's stereo output is not two channels of the mono one's length"; ok=1
  elif cmp -s "$tmp/lv2apply-2.raw" "$tmp/vst3-2.raw"; then
    echo "ok   lv2apply, the stereo plug-in on a stereo file at Gain 3, Bias 0.4: the same $(stat -c %s "$tmp/vst3-2.raw") sample bytes as ostrilo-render through the VST 3 module on each channel"
  else
    echo "FAIL lv2apply with the stereo plug-in differs from ostrilo-render: $(cmp "$tmp/lv2apply-2.raw" "$tmp/vst3-2.raw" | head -1)"; ok=1
  fi
  return $ok
}

# ---------------------------------------------------------------- jalv
# A JACK server of this script's own (dummy back end, a name no one else
# uses), jack_simple_client's sine (peak 0.2, -13.98 dBFS) into jalv running
# a plug-in, both recorded with jack_rec. Gain 1 leaves the level; Gain 10
# clips the sine and the gain compensation brings the peak to 1 / 10, -20 dBFS.
# The mono plug-in hears output1 on "in"; the stereo one output1 and output2
# on "in_l" and "in_r".
jalv_at() { # GAIN [stereo]: prints "TONE_DB OUT_DB..." (one per output)
  local gain=$1 kind=${2:-mono} server=ostrilo-lv2-$$-$1-${2:-mono} j s l r feed name plugin ins outs i
  if [ "$kind" = stereo ]; then
    name=ostrilo-stereo plugin=$uri#stereo ins=(in_l in_r) outs=(out_l out_r)
  else
    name=ostrilo plugin=$uri ins=(in) outs=(out)
  fi
  local log=$tmp/$kind-$gain
  export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$log-jackd.log" 2>&1 &
  j=$!; pids+=("$j")
  timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || { echo "FAIL jackd (dummy) did not start" >&2; return 1; }
  jack_simple_client >"$log-simple.log" 2>&1 &
  s=$!; pids+=("$s")
  # jalv's console reads commands from stdin and ends with it: a pipe that
  # this script holds open while it records.
  rm -f "$log-jalv-in" "$log"-out-*.wav "$log-tone.wav"
  mkfifo "$log-jalv-in"
  timeout 30 jalv -x -n "$name" -c "gain=$gain" -c bias=0 "$plugin" <"$log-jalv-in" >"$log-jalv.log" 2>&1 &
  l=$!; pids+=("$l")
  exec {feed}>"$log-jalv-in"
  for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q "^$name:${outs[-1]}\$" && jack_lsp 2>/dev/null | grep -q '^jack_simple_client:output2$' && break
    sleep 0.1
  done
  for i in "${!ins[@]}"; do
    jack_connect "jack_simple_client:output$((i + 1))" "$name:${ins[$i]}" >/dev/null 2>&1 ||
      { echo "FAIL cannot connect the tone to jalv's $name:${ins[$i]}" >&2; return 1; }
  done
  sleep 0.2
  local rec=()
  for i in "${!outs[@]}"; do
    timeout 10 jack_rec -f "$log-out-$i.wav" -d 1 -b 32 "$name:${outs[$i]}" >/dev/null 2>&1 &
    rec+=($!)
  done
  timeout 10 jack_rec -f "$log-tone.wav" -d 1 -b 32 jack_simple_client:output1 >/dev/null 2>&1
  for r in "${rec[@]}"; do wait "$r"; done
  exec {feed}>&-
  wait "$l" 2>/dev/null
  kill "$s" 2>/dev/null; wait "$s" 2>/dev/null
  kill "$j" 2>/dev/null; wait "$j" 2>/dev/null
  unset JACK_DEFAULT_SERVER
  local levels
  levels=$(peak "$log-tone.wav")
  for i in "${!outs[@]}"; do levels+=" $(peak "$log-out-$i.wav")"; done
  echo "$levels"
}

# jalv_levels GAIN [stereo]: jalv_at, again (up to three runs) while a
# recording came back empty: on a busy machine a jack_rec client now and then
# records nothing, which says nothing of the plug-in.
jalv_levels() {
  local levels n fields want=2 attempt
  [ "${2:-}" = stereo ] && want=3
  for attempt in 1 2 3; do
    levels=$(jalv_at "$@") || return 1
    read -ra fields <<<"$levels"
    n=0
    for f in "${fields[@]}"; do [ -n "$f" ] && n=$((n + 1)); done
    [ "$n" -eq "$want" ] && break
    echo "note jalv at Gain $1 ${2:-mono}: a recording came back empty (run $attempt), recording again" >&2
  done
  echo "$levels"
}

jalv_on_jack() {
  local ok=0 levels tone out left right
  levels=$(jalv_levels 1) || return 1
  read -r tone out <<<"$levels"
  if near "$tone" -13.98 0.05 && near "$out" "$tone" 0.1; then
    echo "ok   jalv, Gain 1: tone $tone dBFS, out $out dBFS (the same level)"
  else
    echo "FAIL jalv, Gain 1: tone '$tone' dBFS, out '$out' dBFS (expected both about -13.98)"; ok=1
  fi
  levels=$(jalv_levels 10) || return 1
  read -r tone out <<<"$levels"
  if near "$tone" -13.98 0.05 && near "$out" -20 0.5; then
    echo "ok   jalv, Gain 10: tone $tone dBFS, out $out dBFS (clipped, compensated to 1 / 10)"
  else
    echo "FAIL jalv, Gain 10: tone '$tone' dBFS, out '$out' dBFS (expected -13.98 and about -20)"; ok=1
  fi
  # The stereo plug-in: both sides, each as the mono plug-in's output.
  for gain in 1 10; do
    levels=$(jalv_levels "$gain" stereo) || return 1
    read -r tone left right <<<"$levels"
    local want=$tone tolerance=0.1
    [ "$gain" = 10 ] && want=-20 tolerance=0.5
    if near "$tone" -13.98 0.05 && near "$left" "$want" "$tolerance" && near "$right" "$want" "$tolerance"; then
      echo "ok   jalv, the stereo plug-in at Gain $gain: tone $tone dBFS, out left $left, right $right dBFS"
    else
      echo "FAIL jalv, the stereo plug-in at Gain $gain: tone '$tone', left '$left', right '$right' dBFS (expected $want on both)"; ok=1
    fi
  done
  return $ok
}

# ---------------------------------------------------------------- Ardour
# tests/lv2/hosts/ardour_session.lua on the dummy back end's sine (peak
# -18 dBFS): track "plain" without, "ostrilo" with the plug-in.
# Ardour's configuration and caches go to the scratch folder, not ~/.config.
# Ardour's own code traps on AVX-512 processors unless told which of its
# routines to use (ARDOUR_FPU_FLAGS).
ardour_fpu=()
grep -qw avx512f /proc/cpuinfo 2>/dev/null && ardour_fpu=(ARDOUR_FPU_FLAGS=95)
ardour_run() { # DIR PHASE GAIN BIAS: the script's lines
  env "${ardour_fpu[@]}" XDG_CONFIG_HOME=$tmp/xdg-config XDG_CACHE_HOME=$tmp/xdg-cache OSTRILO_SESSION_DIR=$1 OSTRILO_PHASE=$2 OSTRILO_GAIN=$3 OSTRILO_BIAS=$4 \
    timeout 120 ardour7-lua "$root/tests/lv2/hosts/ardour_session.lua" </dev/null 2>&1 |
    grep -E '^(level|restored|instances|error|done)'
}
field() { awk -v k="$1" -v n="$2" 'NF == 3 && $1 == k && (n == "" || $2 == n) { print $NF }' <<<"$3" | tail -1; }
# The stereo track's level on channel CHANNEL (0 left, 1 right).
stereo_level() { awk -v c="$1" '$1 == "level" && $2 == "stereo" && $3 == c { print $4 }' <<<"$2" | tail -1; }
# The stereo track, its plug-in run once with both channels, each side at the
# level of the mono plug-in's track.
stereo_like_mono() { # OUTPUT MONO_LEVEL: the check's line, status 0 if it holds
  local left right
  left=$(stereo_level 0 "$1") right=$(stereo_level 1 "$1")
  if grep -q '^instances stereo 1 2 2$' <<<"$1" && near "$left" "$2" "$ardour_meter_tolerance" &&
    near "$right" "$2" "$ardour_meter_tolerance"; then
    echo "stereo plug-in once, 2 in, 2 out: left $left, right $right dBFS"
  else
    echo "stereo track: $(grep '^instances' <<<"$1"), left '$left', right '$right' dBFS against the mono track's $2"
    return 1
  fi
}

ardour_headless() {
  local ok=0 out plain fx stereo
  # Gain 10: the sine clips and comes out at 1 / 10.
  out=$(ardour_run "$tmp/ardour-a" create 10 0)
  plain=$(field level plain "$out") fx=$(field level ostrilo "$out")
  if grep -q '^done' <<<"$out" && near "$plain" -18 0.1 && near "$fx" -20 0.5; then
    echo "ok   Ardour finds $uri; Gain 10, Bias 0: plain $plain dBFS, through the plug-in $fx dBFS"
  else
    echo "FAIL Ardour, Gain 10, Bias 0 (expected -18 and about -20 dBFS):"; echo "$out"; ok=1
  fi
  if stereo=$(stereo_like_mono "$out" "$fx") && near "$(stereo_level 0 "$out")" -20 0.5; then
    echo "ok   Ardour, Gain 10, Bias 0, a stereo track: $stereo"
  else
    echo "FAIL Ardour, Gain 10, Bias 0, $stereo"; ok=1
  fi
  # Gain 4, Bias 0.25: 4 x 0.126 + 0.25 stays below 1, nothing clips, the
  # bias is taken out again: the level is the input's.
  out=$(ardour_run "$tmp/ardour-b" create 4 0.25)
  plain=$(field level plain "$out") fx=$(field level ostrilo "$out")
  if grep -q '^done' <<<"$out" && near "$fx" "$plain" "$ardour_meter_tolerance"; then
    echo "ok   Ardour, Gain 4, Bias 0.25: plain $plain dBFS, through the plug-in $fx dBFS; session saved"
  else
    echo "FAIL Ardour, Gain 4, Bias 0.25 (expected the input's level):"; echo "$out"; ok=1
  fi
  if stereo=$(stereo_like_mono "$out" "$fx"); then
    echo "ok   Ardour, Gain 4, Bias 0.25, a stereo track: $stereo"
  else
    echo "FAIL Ardour, Gain 4, Bias 0.25, $stereo"; ok=1
  fi
  out=$(ardour_run "$tmp/ardour-b" reload 0 0)
  plain=$(field level plain "$out") fx=$(field level ostrilo "$out")
  if grep -q '^restored 4 0.25$' <<<"$out" && grep -q '^done' <<<"$out" && near "$fx" "$plain" "$ardour_meter_tolerance"; then
    echo "ok   Ardour reloads the session: Gain 4, Bias 0.25 restored, through the plug-in $fx dBFS"
  else
    echo "FAIL Ardour reload (expected 'restored 4 0.25'):"; echo "$out"; ok=1
  fi
  if grep -q '^restored stereo 4 0.25$' <<<"$out" && stereo=$(stereo_like_mono "$out" "$fx"); then
    echo "ok   Ardour reloads the stereo track: Gain 4, Bias 0.25 restored, $stereo"
  else
    echo "FAIL Ardour reload of the stereo track (expected 'restored stereo 4 0.25'): $stereo"; echo "$out"; ok=1
  fi
  return $ok
}

# ---------------------------------------------------------------- aarch64
# The LV2 session (tests/lv2/lv2_raw_render.cpp) through the x86-64 object
# and, under QEMU, the aarch64 one: the same bytes.
aarch64_compared() {
  if [ ! -f "$aarch64/lv2-raw-render.sh" ]; then
    cmake -S "$root" -B "$aarch64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux.cmake" \
      >"$tmp/aarch64-configure.log" 2>&1 || { tail -20 "$tmp/aarch64-configure.log"; return 1; }
  fi
  cmake --build "$aarch64" -j"$jobs" --target ostrilo_lv2 lv2_raw_render >"$tmp/aarch64-build.log" 2>&1 ||
    { grep -E 'error|Error' "$tmp/aarch64-build.log" | head -20; return 1; }
  OSTRILO_RENDER_SCRIPT=lv2-raw-render.sh bash "$root/tests/cross/compare_renders.sh" "$build" "$aarch64"
}

STAGE_MARK=---
stage "lv2ls and lv2info" lilv_lists_and_describes
stage "sord_validate" ttl_validates
stage "lv2apply, lv2file, lv2proc against the VST 3 module" files_render_the_same_bytes
stage "jalv on JACK (dummy)" jalv_on_jack
stage "Ardour 7 headless" ardour_headless
if [ -z "${OSTRILO_TEST_LV2_BUNDLE:-}" ]; then
  stage "x86-64 and aarch64 LV2 outputs compared" aarch64_compared
fi
stages_summary lv2
