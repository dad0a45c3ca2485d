#!/usr/bin/env bash
# Checks a cross-built Windows module's tables: a PE32+ DLL for its processor
# (x86-64 or ARM64) that exports GetPluginFactory and nothing else, imports
# only KERNEL32 and the C runtime (no libgcc, libstdc++ or winpthread DLL to
# ship beside it), uses the Windows calls of its module location and lock,
# holds its class IDs in COM byte order, and whose DSP carries no fused
# multiply-add (x86-64: nor x87 arithmetic in the engine object; mingw-w64's
# own exp, log and printf use x87 internally. ARM64: none in any of the
# module's own objects, and none in single precision in the DLL; the C
# runtime's double-precision routines use them).
#   check_windows_module.sh MODULE ENGINE_OBJECT [OBJECT...]
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 MODULE ENGINE_OBJECT [OBJECT...]"; exit 2
fi
module=$1 engine=$2
shift 2
own_objects=("$engine" "$@")

llvm_tool() {
  local t
  for t in "$1" "$1-16" "$1-15" "$1-14"; do
    if command -v "$t" >/dev/null 2>&1; then echo "$t"; return 0; fi
  done
  return 1
}
machine=
if readobj=$(llvm_tool llvm-readobj) && [ -f "$module" ]; then
  machine=$("$readobj" --file-headers "$module" 2>/dev/null | sed -n 's/^ *Machine: IMAGE_FILE_MACHINE_\([A-Z0-9]*\).*/\1/p' | head -1)
fi
if [ "$machine" = "ARM64" ]; then
  exec bash "$(dirname "$0")/check_windows_arm64_module.sh" "$module" "${own_objects[@]}"
fi

objdump=
for t in x86_64-w64-mingw32-objdump objdump; do
  if command -v "$t" >/dev/null 2>&1 && grep -q pei-x86-64 <<<"$("$t" -i 2>/dev/null)"; then objdump=$t; break; fi
done
[ -n "$objdump" ] || { echo "no objdump that reads PE files (Debian: binutils-mingw-w64-x86-64)"; exit 2; }

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

if [ ! -f "$module" ]; then
  fail "module $module missing"
  exit 1
fi
headers=$("$objdump" -p "$module")

format=$(printf '%s\n' "$headers" | sed -n 's/.*file format \(.*\)$/\1/p' | head -1)
magic=$(printf '%s\n' "$headers" | awk '$1 == "Magic" {print $2, $3}')
if [ "$format" = "pei-x86-64" ] && [ "$magic" = "020b (PE32+)" ] && grep -qx $'\tDLL' <<<"$headers"; then
  pass "PE32+ x86-64 DLL"
else
  fail "format '$format', magic '$magic': not a PE32+ x86-64 DLL"
fi

# Exports: the name table after "[Ordinal/Name Pointer] Table".
exports=$(printf '%s\n' "$headers" | awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && NF == 0 {t = 0} t {print $NF}' |
  LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$exports" = "GetPluginFactory" ]; then pass "exports: $exports"; else fail "exports: '$exports', expected 'GetPluginFactory'"; fi

# Imports: system DLLs and the C runtime only.
dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ' | sed 's/ $//')
bad=()
for d in $dlls; do
  case "${d,,}" in
    kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll) ;;
    *) bad+=("$d") ;;
  esac
done
if [ -n "$dlls" ] && [ ${#bad[@]} -eq 0 ]; then pass "imports: $dlls"; else fail "imports: '$dlls' (not allowed: ${bad[*]:-none})"; fi

kernel32=$(printf '%s\n' "$headers" | awk '/DLL Name: KERNEL32.dll/ {k = 1; next} /DLL Name:/ {k = 0} k && NF == 3 {print $3}' | tr '\n' ' ')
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

mnemonics() {
  "$objdump" -d --no-show-raw-insn "$1" | awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ { split($2, w, " "); print w[1] }'
}
fma_in() { grep -E '^v?fn?m(add|sub|addsub|subadd)' | sort | uniq -c | tr -s ' ' || true; }
x87_in() { grep -E '^f' | grep -vE '^(fxsave|fxrstor|femms)' | sort | uniq -c | tr -s ' ' || true; }

if [ -f "$engine" ]; then
  m=$(mnemonics "$engine")
  n=$(printf '%s\n' "$m" | grep -c . || true)
  fma=$(printf '%s\n' "$m" | fma_in)
  x87=$(printf '%s\n' "$m" | x87_in)
  if [ "$n" -gt 0 ] && [ -z "$fma" ] && [ -z "$x87" ]; then
    pass "$(basename "$engine"): $n instructions, no fused multiply-add, no x87"
  else
    fail "$(basename "$engine"): $n instructions; fused multiply-add: ${fma:-none}; x87: ${x87:-none}"
  fi
else
  fail "engine object $engine missing"
fi
m=$(mnemonics "$module")
n=$(printf '%s\n' "$m" | grep -c . || true)
fma=$(printf '%s\n' "$m" | fma_in)
if [ "$n" -gt 0 ] && [ -z "$fma" ]; then
  pass "$(basename "$module"): $n instructions, no fused multiply-add"
else
  fail "$(basename "$module"): $n instructions; fused multiply-add: ${fma:-none}"
fi

[ "$failures" -eq 0 ]
