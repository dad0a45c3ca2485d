#!/usr/bin/env bash
# Builds the browser page into build-web/site/ (the engine as WebAssembly,
# the page's files and uPlot from npm) and serves it, compressed, on
# 127.0.0.1 at a free port, printing the address to open. Installs its
# Debian packages (tools/packages-web.txt) when run as root. Ctrl-C stops
# the server.
#
# Usage: tools/web.sh [--build-only] [--port N]
#   --build-only  build, do not serve
#   --port N      serve on port N instead of a free one
# OSTRILO_WEB_BUILD_DIR: the build folder (default build-web/); the page lands
# in its site/, npm's packages in its npm/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${OSTRILO_WEB_BUILD_DIR:-$root/build-web}
serve=1
port=0
while [ $# -gt 0 ]; do
  case $1 in
    --build-only) serve=0; shift ;;
    --port) port=${2:?--port needs a number}; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; exit 0 ;;
    *) echo "web.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

# As anyone but root a missing package is only named: the build needs clang,
# wasm-ld, cmake, node and npm, not the browser the tests use.
tools/deps.sh "$root/tools/packages.txt" "$root/tools/packages-web.txt" || true
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  tools/deps.sh <(printf 'nodejs\nnpm\n') || true
fi
for tool in clang++-14 wasm-ld-14 cmake node npm; do
  command -v "$tool" >/dev/null 2>&1 || { echo "web.sh: $tool not found (Debian: clang-14, lld-14, cmake, nodejs, npm)" >&2; exit 1; }
done

# The page's npm package (uPlot alone), exactly as the lock names it.
mkdir -p "$build/npm"
npmdir=$build/npm
if ! cmp -s "$root/web/package-lock.json" "$npmdir/package-lock.json" || [ ! -d "$npmdir/node_modules" ]; then
  rm -rf "$npmdir/node_modules"
  cp "$root/web/package.json" "$root/web/package-lock.json" "$root/web/.npmrc" "$npmdir/"
  # npm's cache stays in the build folder, not in the user's ~/.npm; its
  # logs go to build-logs/npm/, where a failure's message points.
  (cd "$npmdir" && npm ci --cache "$build/npm-cache" --logs-dir "${STAGES_LOG_DIR:-$root/build-logs}/npm" \
    --no-audit --no-fund --no-update-notifier --loglevel=error) >&2
fi

cmake -S "$root/web" -B "$build/cmake" -DOSTRILO_WEB_NODE_MODULES="$npmdir/node_modules" \
  -DOSTRILO_WEB_SITE_DIR="$build/site" >/dev/null
cmake --build "$build/cmake"
echo "web.sh: the page is in $build/site"
[ "$serve" -eq 1 ] || exit 0
exec node "$root/web/serve.mjs" "$build/site" "$port"
