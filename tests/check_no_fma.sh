#!/usr/bin/env bash
# Fails if any given object or module contains a fused multiply-add or, on
# x86, x87 arithmetic: the DSP's results are defined as separately rounded
# single-precision operations, so either would change the bits.
#   x86-64:  FMA3 and FMA4 (vfmadd..., vfnmsub..., vfmaddsub...), any x87
#   aarch64: fmadd, fmsub, fnmadd, fnmsub (scalar), fmla, fmls (vector)
# Usage: check_no_fma.sh FILE... ; each file must disassemble to something.
# OBJDUMP names the target's objdump (a cross build's aarch64-linux-gnu-objdump).
set -euo pipefail
objdump=${OBJDUMP:-objdump}
if [ $# -eq 0 ]; then
  echo "check_no_fma.sh: no files given"; exit 2
fi
status=0
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "$f: missing"; status=1; continue
  fi
  if ! header=$("$objdump" -f "$f" 2>&1); then
    echo "$f: $objdump cannot read it: $header"; status=1; continue
  fi
  arch=$(printf '%s\n' "$header" | sed -n 's/^architecture: *\([^,]*\).*/\1/p' | head -n 1)
  case $arch in
    aarch64*) fma_re='^(fn?madd|fn?msub|fml[as])'; x87_re= ;;
    i386*)
      fma_re='^v?fn?m(add|sub)'
      x87_re='^f(i?(add|sub|subr|mul|div|divr|com|comp)p?|ld[a-z0-9]*|i?st[a-z]*|sqrt|sin|cos|sincos|ptan|patan|yl2x|yl2xp1|2xm1|prem1?|scale|xtract|rndint|chs|abs|u?comi?p*|xch|tst|xam)$' ;;
    *) echo "$f: architecture '${arch:-unknown}' is not one this check knows"; status=1; continue ;;
  esac
  # Mnemonic of every instruction line: "addr:<TAB>mnemonic operands".
  mnemonics=$("$objdump" -d --no-show-raw-insn "$f" | awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ { split($2, w, " "); print w[1] }')
  count=$(printf '%s\n' "$mnemonics" | grep -c . || true)
  if [ "$count" -eq 0 ]; then
    echo "$f: no instructions disassembled"; status=1; continue
  fi
  fma=$(printf '%s\n' "$mnemonics" | grep -E "$fma_re" | sort | uniq -c || true)
  x87=
  if [ -n "$x87_re" ]; then
    x87=$(printf '%s\n' "$mnemonics" | grep -E "$x87_re" | sort | uniq -c || true)
  fi
  if [ -n "$fma" ] || [ -n "$x87" ]; then
    echo "$f ($arch): forbidden instructions:"
    [ -n "$fma" ] && printf '%s\n' "$fma" | sed 's/^ */  fused multiply-add: /'
    [ -n "$x87" ] && printf '%s\n' "$x87" | sed 's/^ */  x87: /'
    status=1
  elif [ -n "$x87_re" ]; then
    echo "$f ($arch): $count instructions, no fused multiply-add, no x87"
  else
    echo "$f ($arch): $count instructions, no fused multiply-add"
  fi
done
exit $status
