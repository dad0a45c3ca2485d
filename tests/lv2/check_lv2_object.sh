#!/usr/bin/env bash
# The LV2 object exports exactly lv2_descriptor, needs only libc and libm, and
# imports nothing from them that allocates beyond instantiate's calloc and
# cleanup's free, locks, waits or calls into the system: every function it
# imports is on the list below. With --sanitized the sanitizers' run-time
# libraries and whatever they import are allowed as well.
# NM and READELF name the tools for a cross-built object.
#   check_lv2_object.sh OBJECT [--sanitized]
set -euo pipefail
obj=$1
sanitized=${2:-}
exports=$("${NM:-nm}" -D --defined-only "$obj" | awk '{print $3}' | grep -v '^$' | sort | tr '\n' ' ')
if [ "$exports" != "lv2_descriptor " ]; then
  echo "exports: '$exports', expected 'lv2_descriptor '"; exit 1
fi
# Each wrong library and the wrong imports are all reported before it fails
# (a C library of its own may put locks in libpthread, as older ones do).
status=0
needed=$("${READELF:-readelf}" -d "$obj" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*) ;;
    libasan.so.*|libubsan.so.*|libtsan.so.*)
      [ "$sanitized" = --sanitized ] || { echo "needs $lib (only libc and libm allowed)"; status=1; } ;;
    *) echo "needs $lib (only libc and libm allowed)"; status=1 ;;
  esac
done
# calloc and free: instantiate and cleanup. memset: the silence of a run
# without input. exp and log: the parameter mapping the tables carry. The rest
# are the tool chain's own (start-up, stack protector, fortified copies).
allowed=" calloc free memset memcpy memmove exp log "
allowed+="__cxa_finalize __gmon_start__ _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable "
allowed+="__stack_chk_fail __memset_chk __memcpy_chk __memmove_chk "
imports=$("${NM:-nm}" -D --undefined-only "$obj" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
bad=
for s in $imports; do
  [[ "$allowed" == *" $s "* ]] && continue
  [ "$sanitized" = --sanitized ] && continue
  bad+="$s "
done
if [ -n "$bad" ]; then
  echo "imports $bad(not on the list of calls a realtime plug-in may make)"; exit 1
fi
[ "$status" -eq 0 ] || exit 1
echo "exports: $exports; needs: $needed; imports: $(tr "\n" " " <<<"$imports")"
