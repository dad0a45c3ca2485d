#!/usr/bin/env bash
# Do the tests notice a change to the output bits? Copies the working tree
# (tracked and new files as they are now, no build trees) to a temporary
# directory, builds it once, checks that ctest passes there, then applies
# each change below in turn, rebuilds and expects ctest to fail. Prints a table mutant -> caught or
# survived; exits non-zero if any change survives (or cannot be applied).
# Not part of CI: a developer runs it after touching the DSP or its tests.
#
#   tests/mutants.sh [--keep] [--jobs N] [CMAKE_ARGS...]
#     --keep   leave the copy and its build directory behind
#     e.g. tests/mutants.sh -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake
#          (the tests then run under QEMU, as ctest does in that build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
keep=0
jobs=8
cmake_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --keep) keep=1 ;;
    --jobs) jobs=$2; shift ;;
    *) cmake_args+=("$1") ;;
    esac
    shift
done

# Each change: a name, the file, the text as it stands and what it becomes
# (fixed strings, each standing exactly once in its file).
mutants=(
    "clipper threshold 1e-6 -> 1e-5|dsp/sv_hardclip.h|SV_HARDCLIP_DIFF_SQ_MIN 1.0e-6f|SV_HARDCLIP_DIFF_SQ_MIN 1.0e-5f"
    "clipper threshold 1e-6 -> 1e-2|dsp/sv_hardclip.h|SV_HARDCLIP_DIFF_SQ_MIN 1.0e-6f|SV_HARDCLIP_DIFF_SQ_MIN 1.0e-2f"
    "fused (thresh_sq*gain)*gain regrouped|engine/engine_fused.h|(c->thresh_sq * c->gain) * c->gain|c->thresh_sq * (c->gain * c->gain)"
    "reciprocal seed +1, everywhere|dsp/sv_fastmath.h|SV_FASTMATH_RECIPROCAL_SEED 0x7EF0E840u|SV_FASTMATH_RECIPROCAL_SEED 0x7EF0E841u"
    "reciprocal seed +1, scalar form only|dsp/sv_fastmath.h|from_bits(SV_FASTMATH_RECIPROCAL_SEED - |from_bits(0x7EF0E841u - "
    "reciprocal seed +1, four-lane form only|engine/engine_fused.h|sv_f32x4_sub_bits_from(SV_FASTMATH_RECIPROCAL_SEED,|sv_f32x4_sub_bits_from(0x7EF0E841u,"
    # Shared constants, so both forms drift together: only values from
    # outside the code can tell.
    "resampler tap 6 one ulp up, both forms|dsp/sv_src_int.h|SV_SRC_INT_TAP2 6.0f|SV_SRC_INT_TAP2 6.0000005f"
    "antiderivative half one ulp up, both forms|dsp/sv_hardclip.h|SV_HARDCLIP_HALF 0.5f|SV_HARDCLIP_HALF 0.50000006f"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrilo-mutants.XXXXXX")
cleanup() { if [ "$keep" = 0 ]; then rm -rf "$work"; else echo "kept: $work"; fi; }
trap cleanup EXIT
src=$work/src
build=$work/build
log=$work/log
mkdir -p "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
    tar -xf - -C "$src"

# Leaves ctest's report in $work/ctest.log.
build_and_test() {
    cmake --build "$build" -j"$jobs" >>"$log" 2>&1 || return 2
    (cd "$build" && ctest -j"$jobs" --timeout 300 >"$work/ctest.log" 2>&1) || { cat "$work/ctest.log" >>"$log"; return 1; }
    cat "$work/ctest.log" >>"$log"
    return 0
}

# "N failed: NAME NAME NAME": the first few of ctest's failed tests.
failed_tests() {
    local names
    names=$(sed -n '/The following tests FAILED/,$p' "$work/ctest.log" | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p')
    printf '%s failed: %s' "$(printf '%s\n' "$names" | grep -c .)" "$(printf '%s\n' "$names" | head -3 | paste -sd ' ')"
}

echo "copy: $src"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTRILO_BENCH=OFF "${cmake_args[@]}" >"$log" 2>&1 || {
    echo "mutants.sh: configuring the copy failed; see the log:" >&2; tail -20 "$log" >&2; exit 2; }
if ! build_and_test; then
    echo "mutants.sh: the unchanged copy does not build or pass its tests; nothing to measure" >&2
    tail -30 "$log" >&2
    exit 2
fi

survived=0
results=()
for m in "${mutants[@]}"; do
    IFS='|' read -r name file from to <<<"$m"
    cp "$root/$file" "$src/$file"
    count=$(grep -cF -- "$from" "$src/$file" || true)
    if [ "$count" != 1 ]; then
        results+=("$name|not applied ($count matches in $file)")
        survived=$((survived + 1))
        continue
    fi
    FROM=$from TO=$to perl -0pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/' "$src/$file"
    echo "== $name" >>"$log"
    set +e
    build_and_test
    rc=$?
    set -e
    case $rc in
    0) results+=("$name|SURVIVED"); survived=$((survived + 1)) ;;
    1) results+=("$name|caught ($(failed_tests))") ;;
    *) results+=("$name|does not build (see log)"); survived=$((survived + 1)) ;;
    esac
    cp "$root/$file" "$src/$file"
done
# The tree as it was, so that --keep leaves a build of the real code.
[ "$keep" = 0 ] || build_and_test || true

printf '%-45s %s\n' "mutant" "result"
for r in "${results[@]}"; do
    printf '%-45s %s\n' "${r%%|*}" "${r#*|}"
done
[ "$survived" = 0 ]
