#!/usr/bin/env bash
# Checks the cross-built macOS bundle without a Mac: Mach-O x86-64 bundle for
# macOS 11 and later, exports exactly the four entry points, needs libSystem
# alone, the DSP objects and the module carry no fused multiply-add or x87
# arithmetic, and Info.plist and PkgInfo describe the bundle with the
# factory's version. Uses LLVM's tools (Debian: llvm).
#   check_macos_bundle.sh BUNDLE IDENTIFIER DSP_OBJECT...
#   check_macos_bundle.sh --dsp-only OBJECT...   (instruction check alone)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)

tool() {
  local t
  for t in "$1" "$1-16" "$1-15" "$1-14"; do
    if command -v "$t" >/dev/null 2>&1; then echo "$t"; return 0; fi
  done
  echo "$1 not found (Debian: llvm)" >&2
  return 1
}
objdump=$(tool llvm-objdump) || exit 2
nm=$(tool llvm-nm) || exit 2

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# Every instruction's mnemonic; fused multiply-add (FMA3/FMA4) and any x87
# instruction are refused: the DSP's bits rest on separately rounded
# single-precision SSE arithmetic.
check_instructions() {
  local f=$1 mnemonics count fma x87
  if [ ! -f "$f" ]; then fail "$f: missing"; return; fi
  mnemonics=$("$objdump" -d --no-show-raw-insn "$f" 2>/dev/null |
    sed -n 's/^ *[0-9a-f]\{1,\}:[[:space:]]*\([a-z][a-z0-9.]*\).*/\1/p')
  count=$(printf '%s\n' "$mnemonics" | grep -c . || true)
  if [ "$count" -eq 0 ]; then fail "$f: no instructions disassembled"; return; fi
  fma=$(printf '%s\n' "$mnemonics" | grep -E '^v?fn?m(add|sub|addsub|subadd)' | sort | uniq -c | tr -s ' ' || true)
  x87=$(printf '%s\n' "$mnemonics" | grep -E '^f' | grep -vE '^(fxsave|fxrstor|femms)' | sort | uniq -c | tr -s ' ' || true)
  if [ -n "$fma" ] || [ -n "$x87" ]; then
    fail "$(basename "$f"): forbidden instructions:"
    [ -n "$fma" ] && printf '%s\n' "$fma" | sed 's/^ */     fused multiply-add: /'
    [ -n "$x87" ] && printf '%s\n' "$x87" | sed 's/^ */     x87: /'
  else
    pass "$(basename "$f"): $count instructions, no fused multiply-add, no x87"
  fi
}

if [ "${1:-}" = "--dsp-only" ]; then
  shift
  [ $# -gt 0 ] || { echo "usage: $0 --dsp-only OBJECT..."; exit 2; }
  for o in "$@"; do check_instructions "$o"; done
  [ "$failures" -eq 0 ]
  exit
fi

if [ $# -lt 3 ]; then
  echo "usage: $0 BUNDLE IDENTIFIER DSP_OBJECT..."; exit 2
fi
bundle=$1 identifier=$2
shift 2
contents=$bundle/Contents
module=$contents/MacOS/ostrilo

if [ ! -f "$module" ]; then
  fail "module $module missing"
  exit 1
fi

# Mach-O header: 64-bit x86-64 bundle.
header=$("$objdump" --macho --private-header "$module" 2>&1 | awk '$1 == "MH_MAGIC_64" {print $1, $2, $5}')
if [ "$header" = "MH_MAGIC_64 X86_64 BUNDLE" ]; then
  pass "Mach-O 64-bit x86-64 bundle"
else
  fail "Mach-O header: '$header', expected 'MH_MAGIC_64 X86_64 BUNDLE'"
fi

# Deployment target, and Info.plist saying the same.
minos=$("$objdump" --macho --private-headers "$module" | awk '/LC_BUILD_VERSION/ {b = 1} b && $1 == "minos" {print $2; exit}')
if [ -n "$minos" ]; then pass "built for macOS $minos and later"; else fail "no LC_BUILD_VERSION minimum"; fi

# Exports: the export trie (what dyld resolves) and the external symbols.
want="_GetPluginFactory _TCharToD _bundleEntry _bundleExit"
trie=$("$objdump" --macho --exports-trie "$module" | awk '$1 ~ /^0x/ {print $2}' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$trie" = "$want" ]; then pass "exports: $trie"; else fail "exports: '$trie', expected '$want'"; fi
externals=$("$nm" -gU "$module" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$externals" = "$want" ]; then
  pass "external symbols: the same four"
else
  fail "external symbols: '$externals', expected '$want'"
fi

# Libraries: libSystem alone (the C library and libm live in it).
dylibs=$("$objdump" --macho --dylibs-used "$module" | awk 'NR > 1 {print $1}' | tr '\n' ' ' | sed 's/ $//')
if [ "$dylibs" = "/usr/lib/libSystem.B.dylib" ]; then
  pass "links only $dylibs"
else
  fail "links '$dylibs', expected only /usr/lib/libSystem.B.dylib"
fi
# The platform calls the module makes: the Linux/macOS module location and yield.
undefined=$("$nm" -u "$module" | awk '{print $NF}' | tr '\n' ' ')
missing=()
for s in _dladdr '_realpath$DARWIN_EXTSN' _sched_yield _malloc _free; do
  case " $undefined " in
    *" $s "*) ;;
    *) missing+=("$s") ;;
  esac
done
if [ ${#missing[@]} -eq 0 ]; then
  pass "imports dladdr, realpath, sched_yield, malloc and free"
else
  fail "does not import ${missing[*]}"
fi

for o in "$@" "$module"; do check_instructions "$o"; done

# Info.plist and PkgInfo.
plist=$contents/Info.plist
value() { # the <string> after <key>$1</key>
  awk -v k="<key>$1</key>" 'index($0, k) {getline; gsub(/^[ \t]*<string>|<\/string>[ \t]*$/, ""); print; exit}' "$plist"
}
factory_version=$(sed -n 's/.*dataProductVersion\[\] *= *"\([^"]*\)".*/\1/p' "$source_root/data/plugin_data.h")
if [ ! -f "$plist" ]; then
  fail "Info.plist missing"
else
  check_key() {
    local got
    got=$(value "$1")
    if [ "$got" = "$2" ]; then pass "Info.plist $1 = $got"; else fail "Info.plist $1 = '$got', expected '$2'"; fi
  }
  check_key CFBundleExecutable "$(basename "$module")"
  check_key CFBundlePackageType BNDL
  check_key CFBundleSignature '????'
  check_key CFBundleIdentifier "$identifier"
  check_key CFBundleVersion "$factory_version"
  check_key CFBundleShortVersionString "$factory_version"
  check_key LSMinimumSystemVersion "$minos"
  if grep -q '^<plist version="1.0">$' "$plist" && [ "$(grep -c '<key>' "$plist")" -eq "$(grep -c '</key>' "$plist")" ]; then
    pass "Info.plist is a property list"
  else
    fail "Info.plist is not a well-formed property list"
  fi
fi
pkginfo=$(cat "$contents/PkgInfo" 2>/dev/null || true)
if [ "$pkginfo" = 'BNDL????' ]; then pass "PkgInfo = BNDL????"; else fail "PkgInfo = '$pkginfo', expected 'BNDL????'"; fi
if [ -d "$contents/Resources" ]; then pass "Contents/Resources present"; else fail "Contents/Resources missing"; fi

[ "$failures" -eq 0 ]
