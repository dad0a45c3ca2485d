#!/usr/bin/env bash
# The ARM64 Windows module's tables, read with LLVM's tools (Debian: llvm):
# a PE32+ ARM64 DLL that exports GetPluginFactory alone, imports only
# KERNEL32 and the C runtime, and the Windows calls of its module location
# and lock; its class IDs in COM byte order; no fused multiply-add (fmadd,
# fmsub, fnmadd, fnmsub, fmla, fmls) in any of the module's own objects, and
# none in single precision anywhere in the DLL (the C runtime's
# double-precision math uses them; the DSP is single precision throughout).
# Called by check_windows_module.sh for ARM64 modules.
#   check_windows_arm64_module.sh MODULE OBJECT...
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 MODULE OBJECT..."; exit 2
fi
module=$1
shift
tool() {
  local t
  for t in "$1" "$1-16" "$1-15" "$1-14"; do
    if command -v "$t" >/dev/null 2>&1; then echo "$t"; return 0; fi
  done
  echo "$1 not found (Debian: llvm)" >&2
  return 1
}
readobj=$(tool llvm-readobj) || exit 2
objdump=$(tool llvm-objdump) || exit 2

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

if [ ! -f "$module" ]; then
  fail "module $module missing"
  exit 1
fi
headers=$("$readobj" --file-headers "$module")
machine=$(sed -n 's/^ *Machine: \(IMAGE_FILE_MACHINE_[A-Z0-9]*\).*/\1/p' <<<"$headers" | head -1)
magic=$(sed -n 's/^ *Magic: //p' <<<"$headers" | head -1)
if [ "$machine" = IMAGE_FILE_MACHINE_ARM64 ] && [ "$magic" = 0x20B ] && grep -q 'IMAGE_FILE_DLL ' <<<"$headers"; then
  pass "PE32+ ARM64 DLL"
else
  fail "machine '$machine', magic '$magic': not a PE32+ ARM64 DLL"
fi

exports=$("$readobj" --coff-exports "$module" | sed -n 's/^ *Name: //p' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$exports" = "GetPluginFactory" ]; then pass "exports: $exports"; else fail "exports: '$exports', expected 'GetPluginFactory'"; fi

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

kernel32=$(awk '/^ *Name: / {k = ($2 == "KERNEL32.dll")} k && $1 == "Symbol:" {print $2}' <<<"$imports" | tr '\n' ' ')
missing=()
for f in GetModuleHandleExA GetModuleFileNameA SwitchToThread; do
  case " $kernel32 " in *" $f "*) ;; *) missing+=("$f") ;; esac
done
if [ ${#missing[@]} -eq 0 ]; then
  pass "imports GetModuleHandleExA, GetModuleFileNameA and SwitchToThread from KERNEL32"
else
  fail "does not import ${missing[*]} from KERNEL32"
fi

bash "$(dirname "$0")/check_com_ids.sh" "$module" || failures=$((failures + 1))

# Every fused instruction with its first operand: "fmadd s0", "fmla.4s v0"...
fused() {
  "$objdump" -d --no-show-raw-insn "$1" 2>/dev/null |
    awk -F'\t' 'NF >= 3 && $1 ~ /^ *[0-9a-f]+:/ { split($3, o, ","); print $2, o[1] }' |
    grep -E '^(fn?madd|fn?msub|fmla|fmls)([.][0-9a-z]+)? ' || true
}
count_insns() { "$objdump" -d --no-show-raw-insn "$1" 2>/dev/null | grep -cE '^ *[0-9a-f]+:' || true; }

for o in "$@"; do
  n=$(count_insns "$o")
  f=$(fused "$o" | awk '{print $1}' | sort | uniq -c | tr -s ' ')
  if [ ! -f "$o" ] || [ "$n" -eq 0 ]; then
    fail "$(basename "$o"): missing or no instructions"
  elif [ -z "$f" ]; then
    pass "$(basename "$o"): $n instructions, no fused multiply-add"
  else
    fail "$(basename "$o"): fused multiply-add:$f"
  fi
done
n=$(count_insns "$module")
all=$(fused "$module")
single=$(grep -vE '^[a-z]+ d[0-9]+$' <<<"$all" | grep . | awk '{print $1}' | sort | uniq -c | tr -s ' ' || true)
double=$(grep -cE '^[a-z]+ d[0-9]+$' <<<"$all" || true)
if [ "$n" -gt 0 ] && [ -z "$single" ]; then
  pass "$(basename "$module"): $n instructions, no single-precision fused multiply-add ($double in double precision, the C runtime's)"
else
  fail "$(basename "$module"): $n instructions; single-precision or vector fused multiply-add:${single:- none}"
fi

[ "$failures" -eq 0 ]
