#!/usr/bin/env bash
# The module exports exactly its entry points and needs only libc and libm.
set -euo pipefail
mod=$1
exports=$(nm -D --defined-only "$mod" | awk '{print $3}' | grep -v '^$' | sort | tr '\n' ' ')
want="GetPluginFactory ModuleEntry ModuleExit TCharToD "
if [ "$exports" != "$want" ]; then
  echo "exports: '$exports', expected '$want'"; exit 1
fi
needed=$(readelf -d "$mod" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*) ;;
    *) echo "needs $lib (only libc and libm allowed)"; exit 1 ;;
  esac
done
echo "exports: $exports; needs: $needed"
