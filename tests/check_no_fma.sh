#!/usr/bin/env bash
# Fails if any given object or module contains a fused multiply-add (FMA3 or
# FMA4) or x87 arithmetic: the DSP's results are defined as separately
# rounded single-precision SSE operations, so either would change the bits.
# Usage: check_no_fma.sh FILE... ; each file must disassemble to something.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "check_no_fma.sh: no files given"; exit 2
fi
status=0
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "$f: missing"; status=1; continue
  fi
  # Mnemonic of every instruction line: "addr:<TAB>mnemonic operands".
  mnemonics=$(objdump -d --no-show-raw-insn "$f" | awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ { split($2, w, " "); print w[1] }')
  count=$(printf '%s\n' "$mnemonics" | grep -c . || true)
  if [ "$count" -eq 0 ]; then
    echo "$f: no instructions disassembled"; status=1; continue
  fi
  fma=$(printf '%s\n' "$mnemonics" | grep -E '^v?fn?m(add|sub)' | sort | uniq -c || true)
  x87=$(printf '%s\n' "$mnemonics" |
    grep -E '^f(i?(add|sub|subr|mul|div|divr|com|comp)p?|ld[a-z0-9]*|i?st[a-z]*|sqrt|sin|cos|sincos|ptan|patan|yl2x|yl2xp1|2xm1|prem1?|scale|xtract|rndint|chs|abs|u?comi?p*|xch|tst|xam)$' |
    sort | uniq -c || true)
  if [ -n "$fma" ] || [ -n "$x87" ]; then
    echo "$f: forbidden instructions:"
    [ -n "$fma" ] && printf '%s\n' "$fma" | sed 's/^ */  fused multiply-add: /'
    [ -n "$x87" ] && printf '%s\n' "$x87" | sed 's/^ */  x87: /'
    status=1
  else
    echo "$f: $count instructions, no fused multiply-add, no x87"
  fi
done
exit $status
