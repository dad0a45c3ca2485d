#!/usr/bin/env bash
# Checks a cross-built Windows module's tables: a PE32+ DLL for its processor
# (x86-64 or ARM64) that exports GetPluginFactory and nothing else, imports
# only KERNEL32 and the C runtime (no libgcc, libstdc++ or winpthread DLL to
# ship beside it), uses the Windows calls of its module location and lock, and
# holds its class IDs in COM byte order; the given objects of the module carry
# no fused multiply-add (nor, on x86-64, x87 arithmetic), and neither does the
# DLL, but for the C runtime's own code: mingw-w64's exp, log and printf use
# x87 on x86-64, and its double-precision math on ARM64 uses fused forms, so
# there the DLL may hold them on double registers only (the DSP is single
# precision throughout). Tables are read with LLVM's tools (Debian: llvm).
# Another format's module names its own exports and calls: WANT_EXPORTS
# (default GetPluginFactory), WANT_KERNEL32 (default the three calls above,
# empty for none) and COM_IDS=0 to skip the class ID check.
#   check_windows_module.sh MODULE OBJECT...
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 MODULE OBJECT..."; exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
module=$1
shift
. "$here/../find_llvm_tool.sh"
readobj=$(llvm_tool llvm-readobj) || exit 2

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

if [ ! -f "$module" ]; then
  fail "module $module missing"
  exit 1
fi
headers=$("$readobj" --file-headers "$module")
machine=$(sed -n 's/^ *Machine: IMAGE_FILE_MACHINE_\([A-Z0-9]*\).*/\1/p' <<<"$headers" | head -1)
magic=$(sed -n 's/^ *Magic: //p' <<<"$headers" | head -1)
case "$machine" in
  AMD64) processor=x86-64 ;;
  ARM64) processor=ARM64 ;;
  *) processor= ;;
esac
if [ -n "$processor" ] && [ "$magic" = 0x20B ] && grep -q 'IMAGE_FILE_DLL ' <<<"$headers"; then
  pass "PE32+ $processor DLL"
else
  fail "machine '$machine', magic '$magic': not a PE32+ x86-64 or ARM64 DLL"
  exit 1
fi

exports=$("$readobj" --coff-exports "$module" | sed -n 's/^ *Name: //p' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
want_exports=${WANT_EXPORTS:-GetPluginFactory}
if [ "$exports" = "$want_exports" ]; then pass "exports: $exports"; else fail "exports: '$exports', expected '$want_exports'"; fi

# Imports: system DLLs and the C runtime only.
imports=$("$readobj" --coff-imports "$module")
dlls=$(sed -n 's/^ *Name: //p' <<<"$imports" | tr '\n' ' ' | sed 's/ $//')
bad=()
for d in $dlls; do
  case "${d,,}" in
    kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll) ;;
    *) bad+=("$d") ;;
  esac
done
if [ -n "$dlls" ] && [ ${#bad[@]} -eq 0 ]; then pass "imports: $dlls"; else fail "imports: '$dlls' (not allowed: ${bad[*]:-none})"; fi

kernel32=$(awk '$1 == "Name:" {k = ($2 == "KERNEL32.dll")} k && $1 == "Symbol:" {print $2}' <<<"$imports" | tr '\n' ' ')
missing=()
want_kernel32=${WANT_KERNEL32-GetModuleHandleExA GetModuleFileNameA SwitchToThread}
for f in $want_kernel32; do
  case " $kernel32 " in *" $f "*) ;; *) missing+=("$f") ;; esac
done
if [ ${#missing[@]} -gt 0 ]; then
  fail "does not import ${missing[*]} from KERNEL32"
elif [ -n "$want_kernel32" ]; then
  pass "imports ${want_kernel32// /, } from KERNEL32"
fi

if [ "${COM_IDS:-1}" != 0 ]; then
  bash "$here/check_com_ids.sh" "$module" || failures=$((failures + 1))
fi

# Instructions as "mnemonic first-operand", one a line. x86-64 objects are
# read with the mingw-w64 objdump (AT&T syntax, as the patterns expect), ARM64
# ones with LLVM's.
if [ "$processor" = x86-64 ]; then
  objdump=
  for t in x86_64-w64-mingw32-objdump objdump; do
    if command -v "$t" >/dev/null 2>&1 && grep -q pei-x86-64 <<<"$("$t" -i 2>/dev/null)"; then objdump=$t; break; fi
  done
  [ -n "$objdump" ] || { echo "no objdump that reads PE files (Debian: binutils-mingw-w64-x86-64)"; exit 2; }
  fused_re='^v?fn?m(add|sub|addsub|subadd)'
  x87_re='^f'
  runtime_fused_re=
else
  objdump=$(llvm_tool llvm-objdump) || exit 2
  fused_re='^(fn?madd|fn?msub|fmla|fmls)([.][0-9a-z]+)?( |$)'
  x87_re='^$'
  runtime_fused_re=' d[0-9]+$'
fi
instructions() {
  "$objdump" -d --no-show-raw-insn "$1" 2>/dev/null |
    awk -F'\t' '$1 ~ /^ *[0-9a-f]+:/ { n = split($0, f, "\t"); i = f[n - 1] ~ /^[a-z]/ ? n - 1 : n;
      if (n >= 2) { split(f[i], w, " "); m = w[1]; split(f[i + 1] w[2], o, ","); print m, o[1] } }'
}
tally() { awk '{print $1}' | sort | uniq -c | tr -s ' ' | tr '\n' ',' | sed 's/,$//'; }

for o in "$@"; do
  if [ ! -f "$o" ]; then fail "object $o missing"; continue; fi
  insns=$(instructions "$o")
  n=$(grep -c . <<<"$insns" || true)
  fma=$(grep -E "$fused_re" <<<"$insns" | tally)
  x87=$(grep -E "$x87_re" <<<"$insns" | grep -vE '^(fxsave|fxrstor|femms)' | grep . | tally)
  if [ "$n" -gt 0 ] && [ -z "$fma" ] && { [ "$processor" = ARM64 ] || [ -z "$x87" ]; }; then
    pass "$(basename "$o"): $n instructions, no fused multiply-add$([ "$processor" = x86-64 ] && echo ', no x87')"
  else
    fail "$(basename "$o"): $n instructions; fused multiply-add:${fma:- none}$([ "$processor" = x86-64 ] && echo "; x87:${x87:- none}")"
  fi
done
insns=$(instructions "$module")
n=$(grep -c . <<<"$insns" || true)
all=$(grep -E "$fused_re" <<<"$insns" || true)
ours=$all runtime=
if [ -n "$runtime_fused_re" ] && [ -n "$all" ]; then
  ours=$(grep -vE "$runtime_fused_re" <<<"$all" || true)
  runtime=$(grep -cE "$runtime_fused_re" <<<"$all" || true)
  [ "$runtime" = 0 ] && runtime=
fi
ours=$(grep . <<<"$ours" | tally)
if [ "$n" -gt 0 ] && [ -z "$ours" ]; then
  pass "$(basename "$module"): $n instructions, no fused multiply-add${runtime:+, but $runtime on double registers, from the C runtime}"
else
  fail "$(basename "$module"): $n instructions; fused multiply-add:${ours:- none}"
fi

[ "$failures" -eq 0 ]
