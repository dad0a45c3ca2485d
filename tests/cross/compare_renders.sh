#!/usr/bin/env bash
# The same session through the modules of two Linux builds (x86-64 natively,
# aarch64 under QEMU): raw_render of the first writes the input, each build's
# raw_render renders it through its own module, and the outputs must be the
# same bytes. Each build dir holds raw-render.sh (program and emulator);
# OSTRILO_RENDER_SCRIPT names another such file (lv2-raw-render.sh: the
# LV2 session).
#   compare_renders.sh BUILD_DIR BUILD_DIR
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR BUILD_DIR"; exit 2
fi
script=${OSTRILO_RENDER_SCRIPT:-raw-render.sh}
tmp=$(mktemp -d /tmp/ostrilo-renders.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# run BUILD ARGS...: that build's raw_render, through its emulator if any.
run() {
  local build=$1 raw_render emulator processor; shift
  [ -f "$build/$script" ] || { echo "FAIL $build/$script missing (not a Linux build with tests)"; return 1; }
  . "$build/$script"
  # shellcheck disable=SC2086  # the emulator is a command with its arguments
  $emulator "$raw_render" "$@"
}
label() { (. "$1/$script" && echo "$processor"); }

a=$1 b=$2
run "$a" --signal "$tmp/in.f32" || { echo "FAIL could not write the input"; exit 1; }
status=0
for build in "$a" "$b"; do
  name=$(label "$build")
  if summary=$(run "$build" "$tmp/in.f32" "$tmp/out-$name.f32"); then
    echo "ok   $name: $summary"
  else
    echo "FAIL $name: raw_render failed"; status=1
  fi
done
[ $status -eq 0 ] || exit 1
na=$(label "$a") nb=$(label "$b")
if [ "$na" = "$nb" ]; then echo "FAIL both builds are $na"; exit 1; fi
if cmp -s "$tmp/out-$na.f32" "$tmp/out-$nb.f32"; then
  echo "ok   $na and $nb outputs are the same $(stat -c %s "$tmp/out-$na.f32") bytes"
else
  first=$(cmp "$tmp/out-$na.f32" "$tmp/out-$nb.f32" | awk '{print $5}' | tr -d ,)
  sample=$(( (first - 1) / 4 ))
  word() { od -An -tx4 -j $((sample * 4)) -N4 "$1" | tr -d ' '; }
  echo "FAIL outputs differ from sample $sample: $na 0x$(word "$tmp/out-$na.f32"), $nb 0x$(word "$tmp/out-$nb.f32")"
  exit 1
fi
