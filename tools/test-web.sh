#!/usr/bin/env bash
# The browser page's stage: builds the page (tools/web.sh's build, into
# build-web/), runs the WebAssembly engine's golden test under Node, then the
# page in Debian's chromium, headless, driven by puppeteer-core
# (web/tests/browser.mjs), which also leaves a screenshot in
# build-web/web.png, and in Firefox where one is installed
# (web/tests/firefox.mjs). Installs its Debian packages when run as root.
# Without a chromium (or a firefox) that part is skipped, saying why. Closes
# with "web: N passed, N failed".
#   OSTRILO_WEB_BUILD_DIR  build folder (default build-web/)
#   OSTRILO_CHROMIUM       the Chromium to run (default: chromium on the PATH)
#   OSTRILO_FIREFOX        the Firefox to run (default: firefox-esr or firefox on the PATH)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${OSTRILO_WEB_BUILD_DIR:-$root/build-web}

give_up() {
  echo "test-web: $*" >&2
  echo "web: 0 passed, 1 failed"
  exit 1
}

OSTRILO_WEB_BUILD_DIR=$build tools/web.sh --build-only || give_up "cannot build the page"

passed=0
failed=0
echo "test-web: the WebAssembly engine under Node"
if node "$root/web/tests/golden.mjs" "$build/site/ostrilo.wasm"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

# counted LOG COMMAND...: runs a test that ends with "N passed, N failed" and
# adds its counts (a test that stops before that line counts as one failure).
counted() {
  local log=$1 status counts f
  shift
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
  [ -n "$counts" ] || { echo "test-web: $(basename "$log" .log) stopped early (exit status $status)"; counts="0 passed, 1 failed"; }
  passed=$((passed + ${counts%% passed*}))
  f=${counts#*passed, }
  failed=$((failed + ${f%% failed}))
}

# The browsers' own files (profile, configuration, caches, crash dumps, the
# sound server's and dconf's runtime folders) go into one temporary folder of
# this run, removed at the end: nothing lands in the user's home or /tmp.
browser_tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostrilo-browser.XXXXXX")
trap 'rm -rf "$browser_tmp"' EXIT
mkdir -p "$browser_tmp"/{home,config,cache,runtime,tmp}
chmod 700 "$browser_tmp/runtime"
browser_env=(HOME="$browser_tmp/home" XDG_CONFIG_HOME="$browser_tmp/config" XDG_CACHE_HOME="$browser_tmp/cache"
  XDG_RUNTIME_DIR="$browser_tmp/runtime" PULSE_RUNTIME_PATH="$browser_tmp/runtime/pulse" TMPDIR="$browser_tmp/tmp")

# The browser tests run from the npm folder tools/web.sh filled: they import
# puppeteer-core.
chromium=${OSTRILO_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  echo "test-web: browser test skipped: no chromium installed (Debian: apt-get install chromium, or set OSTRILO_CHROMIUM)"
else
  echo "test-web: the page in $chromium, headless"
  OSTRILO_CHROMIUM=$chromium counted "$build/browser.log" env "${browser_env[@]}" node "$build/npm/tests/browser.mjs" "$build/site" "$build/web.png"
fi
# Firefox where one is installed (not among the stage's packages).
firefox=${OSTRILO_FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}
if [ -n "$firefox" ] && [ -x "$firefox" ]; then
  echo "test-web: the page in $firefox, headless"
  OSTRILO_FIREFOX=$firefox counted "$build/firefox.log" env "${browser_env[@]}" node "$build/npm/tests/firefox.mjs" "$build/site"
else
  echo "test-web: Firefox test skipped: no firefox installed (Debian: firefox-esr, or set OSTRILO_FIREFOX)"
fi
echo "web: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
