#!/usr/bin/env bash
# The module exports exactly its entry points and needs only libc and libm.
# With --sanitized (a sanitizer build) the sanitizers' run-time libraries are
# allowed as well; the exports must still be exactly the entry points.
# NM and READELF name the tools for a cross-built module; EXPORTS (names
# separated by spaces) the entry points of another format's module.
set -euo pipefail
mod=$1
sanitized=${2:-}
exports=$("${NM:-nm}" -D --defined-only "$mod" | awk '{print $3}' | grep -v '^$' | sort | tr '\n' ' ')
want="${EXPORTS:-GetPluginFactory ModuleEntry ModuleExit TCharToD} "
if [ "$exports" != "$want" ]; then
  echo "exports: '$exports', expected '$want'"; exit 1
fi
needed=$("${READELF:-readelf}" -d "$mod" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*) ;;
    libasan.so.*|libubsan.so.*|libtsan.so.*)
      if [ "$sanitized" != "--sanitized" ]; then
        echo "needs $lib (only libc and libm allowed)"; exit 1
      fi ;;
    *) echo "needs $lib (only libc and libm allowed)"; exit 1 ;;
  esac
done
echo "exports: $exports; needs: $needed"
