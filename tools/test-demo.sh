#!/usr/bin/env bash
# tools/demo.sh as a newcomer runs it: on a copy of the clone's files (from a
# clean build folder) with a home of its own, both in a temporary folder that
# is removed afterwards. Checks what the demo promises: the installed VST 3
# bundle and CLAP module (the ones it built, nothing else in that home), the
# two files in out/ (8 s of 24-bit stereo at 48 kHz), the peak levels the
# renderer printed against the files' own samples, and the closing block.
# Closes with "demo: N passed, N failed".
#   tools/test-demo.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

passed=0
failed=0
check() { # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"; passed=$((passed + 1))
  else
    echo "FAIL $what"; failed=$((failed + 1))
  fi
}
finish() {
  echo "demo: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrilo-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
copy=$work/ostrilo
mkdir -p "$home" "$copy"

# The clone's files as a fresh clone has them (tracked, and new ones not
# ignored), without any build folder or out/.
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout"; failed=1; finish; }
git -C "$root" ls-files -z --cached --others --exclude-standard |
  tar -C "$root" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$copy" -xf -

echo "tools/demo.sh in $copy, HOME=$home"
(cd "$copy" && HOME=$home bash tools/demo.sh) 2>&1 | tee "$work/demo.txt"
status=${PIPESTATUS[0]}
check "tools/demo.sh exits with status 0" test "$status" -eq 0

vst3=$home/.vst3/ostrilo.vst3
clap=$home/.clap/ostrilo.clap
module=Contents/$(uname -m)-linux/ostrilo.so
check "the VST 3 bundle in ~/.vst3 is the one built" cmp -s "$vst3/$module" "$copy/build/ostrilo.vst3/$module"
check "the bundle carries moduleinfo.json" test -s "$vst3/Contents/Resources/moduleinfo.json"
check "the CLAP module in ~/.clap is the one built" cmp -s "$clap" "$copy/build/ostrilo.clap"
others=$(cd "$home" && find . -mindepth 1 | sed 's|^\./||' |
  grep -v -x -E '\.vst3|\.vst3/ostrilo\.vst3(/.*)?|\.clap|\.clap/ostrilo\.clap')
[ -z "$others" ] || printf '  also in HOME: %s\n' $others
check "nothing else in HOME" test -z "$others"
check "the build is Release" grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$copy/build/CMakeCache.txt"
check "no test was built" test ! -e "$copy/build/tests/unit_tests"

# wav_facts FILE: "CHANNELS RATE BITS FRAMES PEAK_DBFS" of a canonical PCM WAV
# (libsndfile's: fmt at byte 12), the peak over every sample.
wav_facts() {
  local f=$1 channels rate bits data size
  channels=$(od -An -tu2 -j22 -N2 "$f" | tr -d ' ')
  rate=$(od -An -tu4 -j24 -N4 "$f" | tr -d ' ')
  bits=$(od -An -tu2 -j34 -N2 "$f" | tr -d ' ')
  data=$(grep -obUa data "$f" | head -1 | cut -d: -f1)
  [ -n "$data" ] && [ "$bits" = 24 ] || { echo "not 24-bit PCM: $f"; return 1; }
  size=$(od -An -tu4 -j$((data + 4)) -N4 "$f" | tr -d ' ')
  od -An -v -tu1 -j$((data + 8)) -N"$size" "$f" | awk -v c="$channels" -v r="$rate" -v b="$bits" '
    { for (i = 1; i <= NF; ++i) { w[n % 3] = $i; if (++n % 3 == 0) {
        v = w[0] + 256 * w[1] + 65536 * w[2]; if (v >= 8388608) v -= 16777216
        if (v < 0) v = -v; if (v > peak) peak = v } } }
    END { printf "%d %d %d %d %+.2f\n", c, r, b, n / 3 / c, 20 * log(peak / 8388608) / log(10) }'
}

in=$copy/out/demo-in.wav
out=$copy/out/demo-out.wav
in_facts=$(wav_facts "$in" 2>&1)
out_facts=$(wav_facts "$out" 2>&1)
echo "  demo-in.wav:  $in_facts (channels, rate, bits, frames, peak)"
echo "  demo-out.wav: $out_facts"
printed=$(sed -n 's/^ *peak in \([-+0-9.]*\) dBFS, peak out \([-+0-9.]*\) dBFS.*/\1 \2/p' "$work/demo.txt")
echo "  printed peaks: ${printed:-none}"
check "demo-in.wav: 8 s of stereo at 48 kHz" test "${in_facts% *}" = "2 48000 24 384000"
check "demo-out.wav: the same shape" test "${out_facts% *}" = "2 48000 24 384000"
# The demo signal's amplitude is 0.8: 20 log10(0.8) = -1.94 dBFS.
check "the input's peak is -1.94 dBFS, as printed" test "${in_facts##* } ${printed%% *}" = "-1.94 -1.94"
check "the output's peak is the one printed" test "${out_facts##* }" = "${printed##* }"
# At Gain 4 and Bias 0.2 the clipper's output, less the clipped bias and
# divided by the gain, lies within (-1 - 0.2) / 4 and (1 - 0.2) / 4: a peak
# of 0.3 (-10.46 dBFS) where the signal is clipped. The downsampler rings on
# the squared edges, by less than half again (0.45, -6.94 dBFS).
check "the output's peak lies between -11 and -6.94 dBFS" \
  awk -v p="${out_facts##* }" 'BEGIN { exit !(p >= -11 && p < -6.94) }'

want=$(cat <<EOF
Done.
  VST 3 bundle:       $vst3
  CLAP module:        $clap
  demo input:         $in
  clipped output:     $out
EOF
)
got=$(sed -n '/^Done\.$/,$p' "$work/demo.txt" | head -5)
[ "$got" = "$want" ] || diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
check "the closing block names the two installed modules and the two files" test "$got" = "$want"
finish
