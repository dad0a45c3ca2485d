#!/usr/bin/env bash
# Checks the cross-built macOS bundle without a Mac: a universal Mach-O bundle
# for macOS 11 and later whose slices are exactly the processors given, each
# slice exporting exactly the four entry points, needing libSystem alone and,
# with its DSP objects, carrying no fused multiply-add (nor x87 arithmetic on
# x86_64); the arm64 slice carries an ad-hoc code signature whose page hashes
# match the slice. Info.plist and PkgInfo describe the bundle with the
# factory's version. Uses LLVM's tools (Debian: llvm).
# Another format's bundle names its own exports and calls: WANT_EXPORTS and
# WANT_IMPORTS (symbol names separated by spaces, as the slices spell them).
#   check_macos_bundle.sh BUNDLE IDENTIFIER ARCH=DSP_OBJECT...   (ARCH x86_64 or arm64)
#   check_macos_bundle.sh --dsp-only ARCH OBJECT...               (instruction check alone)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)

. "$here/../find_llvm_tool.sh"
objdump=$(llvm_tool llvm-objdump) || exit 2
nm=$(llvm_tool llvm-nm) || exit 2
lipo=$(llvm_tool llvm-lipo) || exit 2

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# Every instruction's mnemonic; a fused multiply-add (x86_64: FMA3/FMA4;
# arm64: fmadd, fmsub, fnmadd, fnmsub and the vector fmla, fmls) and, on
# x86_64, any x87 instruction are refused: the DSP's bits rest on separately
# rounded single-precision arithmetic.
check_instructions() {
  local arch=$1 f=$2 mnemonics count fma x87=
  if [ ! -f "$f" ]; then fail "$f: missing"; return; fi
  mnemonics=$("$objdump" -d --no-show-raw-insn "$f" 2>/dev/null |
    sed -n 's/^ *[0-9a-f]\{1,\}:[[:space:]]*\([a-z][a-z0-9.]*\).*/\1/p')
  count=$(printf '%s\n' "$mnemonics" | grep -c . || true)
  if [ "$count" -eq 0 ]; then fail "$f: no instructions disassembled"; return; fi
  case "$arch" in
    x86_64)
      fma=$(printf '%s\n' "$mnemonics" | grep -E '^v?fn?m(add|sub|addsub|subadd)' | sort | uniq -c | tr -s ' ' || true)
      x87=$(printf '%s\n' "$mnemonics" | grep -E '^f' | grep -vE '^(fxsave|fxrstor|femms)' | sort | uniq -c | tr -s ' ' || true) ;;
    arm64)
      fma=$(printf '%s\n' "$mnemonics" | grep -E '^(fn?madd|fn?msub|fmla|fmls)([.]|$)' | sort | uniq -c | tr -s ' ' || true) ;;
    *) fail "$f: unknown processor '$arch'"; return ;;
  esac
  if [ -n "$fma" ] || [ -n "$x87" ]; then
    fail "$(basename "$f") ($arch): forbidden instructions:"
    [ -n "$fma" ] && printf '%s\n' "$fma" | sed 's/^ */     fused multiply-add: /'
    [ -n "$x87" ] && printf '%s\n' "$x87" | sed 's/^ */     x87: /'
  else
    if [ "$arch" = x86_64 ]; then
      pass "$(basename "$f") ($arch): $count instructions, no fused multiply-add, no x87"
    else
      pass "$(basename "$f") ($arch): $count instructions, no fused multiply-add"
    fi
  fi
}

if [ "${1:-}" = "--dsp-only" ]; then
  shift
  [ $# -gt 1 ] || { echo "usage: $0 --dsp-only ARCH OBJECT..."; exit 2; }
  arch=$1; shift
  for o in "$@"; do check_instructions "$arch" "$o"; done
  [ "$failures" -eq 0 ]
  exit
fi

if [ $# -lt 3 ]; then
  echo "usage: $0 BUNDLE IDENTIFIER ARCH=DSP_OBJECT..."; exit 2
fi
bundle=$1 identifier=$2
shift 2
contents=$bundle/Contents
module=$contents/MacOS/ostrilo

if [ ! -f "$module" ]; then
  fail "module $module missing"
  exit 1
fi
tmp=$(mktemp -d /tmp/ostrilo-macos-check.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# The processors asked for, in order, and their DSP objects.
want_archs=()
declare -A dsp_objects
for a in "$@"; do
  arch=${a%%=*}
  [[ " ${want_archs[*]} " == *" $arch "* ]] || want_archs+=("$arch")
  dsp_objects[$arch]="${dsp_objects[$arch]:-} ${a#*=}"
done
archs=$("$lipo" -archs "$module" 2>/dev/null | tr -s ' ' | sed 's/ $//')
if [ "$archs" = "${want_archs[*]}" ]; then
  pass "universal module, slices: $archs"
else
  fail "slices: '$archs', expected '${want_archs[*]}'"
fi

# A big-endian 32-bit word and one byte of FILE at OFFSET.
u32() { printf '%d' "0x$(od -An -tx1 -j "$2" -N4 "$1" | tr -d ' \n')"; }
u8() { printf '%d' "0x$(od -An -tx1 -j "$2" -N1 "$1" | tr -d ' \n')"; }

# The ad-hoc signature of a thin slice: a code signature super blob whose
# code directory is flagged ad hoc, covers the file up to the signature, and
# holds the SHA-256 of every page as the slice has it now.
check_signature() {
  local thin=$1 arch=$2 dataoff datasize count i type cd=
  read -r dataoff datasize < <("$objdump" --macho --private-headers "$thin" |
    awk '$2 == "LC_CODE_SIGNATURE" {c = 1} c && $1 == "dataoff" {o = $2} c && $1 == "datasize" {print o, $2; exit}')
  if [ -z "${dataoff:-}" ]; then fail "$arch slice: no code signature (LC_CODE_SIGNATURE)"; return; fi
  if [ "$(u32 "$thin" "$dataoff")" -ne $((0xfade0cc0)) ]; then
    fail "$arch slice: signature at $dataoff is not a code signature super blob"; return
  fi
  count=$(u32 "$thin" $((dataoff + 8)))
  for ((i = 0; i < count && i < 16; i++)); do
    type=$(u32 "$thin" $((dataoff + 12 + 8 * i)))
    [ "$type" -eq 0 ] && cd=$((dataoff + $(u32 "$thin" $((dataoff + 16 + 8 * i)))))
  done
  if [ -z "$cd" ] || [ "$(u32 "$thin" "$cd")" -ne $((0xfade0c02)) ]; then
    fail "$arch slice: signature without a code directory"; return
  fi
  local flags hash_offset slots limit hash_size hash_type page_shift page bad=0 want got len
  flags=$(u32 "$thin" $((cd + 12)))
  hash_offset=$(u32 "$thin" $((cd + 16)))
  slots=$(u32 "$thin" $((cd + 28)))
  limit=$(u32 "$thin" $((cd + 32)))
  hash_size=$(u8 "$thin" $((cd + 36)))
  hash_type=$(u8 "$thin" $((cd + 37)))
  page_shift=$(u8 "$thin" $((cd + 39)))
  page=$((1 << page_shift))
  if (( (flags & 2) == 0 )); then fail "$arch slice: code directory not flagged ad hoc (flags $flags)"; return; fi
  if [ "$hash_type" -ne 2 ] || [ "$hash_size" -ne 32 ]; then
    fail "$arch slice: hash type $hash_type size $hash_size, expected SHA-256"; return
  fi
  if [ "$limit" -ne "$dataoff" ] || [ "$slots" -ne $(( (limit + page - 1) / page )) ]; then
    fail "$arch slice: signature covers $limit bytes in $slots pages, the code ends at $dataoff"; return
  fi
  for ((i = 0; i < slots; i++)); do
    len=$(( limit - i * page < page ? limit - i * page : page ))
    got=$(dd if="$thin" bs="$page" skip="$i" count=1 2>/dev/null | head -c "$len" | sha256sum | cut -c1-64)
    want=$(od -An -tx1 -j $((cd + hash_offset + 32 * i)) -N32 "$thin" | tr -d ' \n')
    [ "$got" = "$want" ] || bad=$((bad + 1))
  done
  if [ "$bad" -eq 0 ]; then
    pass "$arch slice: ad-hoc signature, $slots page hashes match"
  else
    fail "$arch slice: $bad of $slots page hashes do not match the slice"
  fi
}

want=${WANT_EXPORTS:-_GetPluginFactory _TCharToD _bundleEntry _bundleExit}
want_imports=${WANT_IMPORTS:-_dladdr _realpath\$DARWIN_EXTSN _sched_yield _malloc _free}
for arch in "${want_archs[@]}"; do
  thin=$tmp/ostrilo-$arch
  if ! "$lipo" -thin "$arch" -output "$thin" "$module" 2>/dev/null; then
    fail "no $arch slice in $module"; continue
  fi
  case "$arch" in x86_64) cpu=X86_64 ;; arm64) cpu=ARM64 ;; *) cpu=$arch ;; esac
  header=$("$objdump" --macho --private-header "$thin" 2>&1 | awk '$1 == "MH_MAGIC_64" {print $1, $2, $5}')
  if [ "$header" = "MH_MAGIC_64 $cpu BUNDLE" ]; then
    pass "$arch slice: Mach-O 64-bit bundle"
  else
    fail "$arch slice: Mach-O header '$header', expected 'MH_MAGIC_64 $cpu BUNDLE'"
  fi

  # Deployment target; Info.plist must say the same (every slice alike).
  slice_minos=$("$objdump" --macho --private-headers "$thin" | awk '/LC_BUILD_VERSION/ {b = 1} b && $1 == "minos" {print $2; exit}')
  if [ -n "$slice_minos" ]; then pass "$arch slice: built for macOS $slice_minos and later"; else fail "$arch slice: no LC_BUILD_VERSION minimum"; fi
  if [ -n "${minos:-}" ] && [ "$slice_minos" != "$minos" ]; then fail "$arch slice: macOS $slice_minos, other slices $minos"; fi
  minos=${minos:-$slice_minos}

  # Exports: the export trie (what dyld resolves) and the external symbols.
  trie=$("$objdump" --macho --exports-trie "$thin" | awk '$1 ~ /^0x/ {print $2}' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$trie" = "$want" ]; then pass "$arch slice: exports $trie"; else fail "$arch slice: exports '$trie', expected '$want'"; fi
  externals=$("$nm" -gU "$thin" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$externals" = "$want" ]; then
    pass "$arch slice: external symbols, the same"
  else
    fail "$arch slice: external symbols '$externals', expected '$want'"
  fi

  # Libraries: libSystem alone (the C library and libm live in it).
  dylibs=$("$objdump" --macho --dylibs-used "$thin" | awk 'NR > 1 {print $1}' | tr '\n' ' ' | sed 's/ $//')
  if [ "$dylibs" = "/usr/lib/libSystem.B.dylib" ]; then
    pass "$arch slice: links only $dylibs"
  else
    fail "$arch slice: links '$dylibs', expected only /usr/lib/libSystem.B.dylib"
  fi
  # The platform calls the module makes: the module location and yield.
  undefined=$("$nm" -u "$thin" | awk '{print $NF}' | tr '\n' ' ')
  missing=()
  for s in $want_imports; do
    case " $undefined " in
      *" $s "*) ;;
      *) missing+=("$s") ;;
    esac
  done
  if [ ${#missing[@]} -eq 0 ]; then
    pass "$arch slice: imports ${want_imports// /, }"
  else
    fail "$arch slice: does not import ${missing[*]}"
  fi

  for o in ${dsp_objects[$arch]} "$thin"; do check_instructions "$arch" "$o"; done
  # Apple silicon runs no unsigned arm64 code.
  [ "$arch" = arm64 ] && check_signature "$thin" "$arch"
done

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
