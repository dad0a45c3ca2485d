#!/usr/bin/env bash
# The browser page's stage: builds the page (tools/web.sh's build, into
# build-web/), runs the WebAssembly engine's golden test and the page's
# value and file helpers' cases under Node, then the page in Debian's
# chromium, headless, driven by puppeteer-core (web/tests/browser.mjs),
# which leaves its screenshots at three sizes and its files in
# build-web/browser/ and compares the page's download with
# build/render/ostrilo-render's output where that is built, and in Firefox
# where one is installed (web/tests/firefox.mjs). Installs its Debian
# packages (chromium among them) and the test's npm packages when run as
# root. Without a chromium (or a firefox) that part is skipped, saying why.
# Closes with "web: N passed, N failed".
#   OSTRILO_WEB_BUILD_DIR  build folder (default build-web/)
#   OSTRILO_CHROMIUM       the Chromium to run (default: chromium on the PATH)
#   OSTRILO_FIREFOX        the Firefox to run (default: firefox-esr or firefox on the PATH)
#   OSTRILO_RENDER         ostrilo-render to compare the download with
#                          (default: build/render/ostrilo-render)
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
# The test's own packages: chromium from Debian (when run as root), and
# puppeteer-core from npm (web/tests/package.json, kept apart from the page's).
tools/deps.sh "$root/tools/packages-web-test.txt" || true
testdir=$build/npm-test
if ! cmp -s "$root/web/tests/package-lock.json" "$testdir/package-lock.json" || [ ! -d "$testdir/node_modules" ]; then
  rm -rf "$testdir/node_modules"
  mkdir -p "$testdir"
  cp "$root/web/tests/package.json" "$root/web/tests/package-lock.json" "$root/web/tests/.npmrc" "$testdir/"
  (cd "$testdir" && npm ci --cache "$build/npm-cache" --logs-dir "${STAGES_LOG_DIR:-$root/build-logs}/npm" \
    --no-audit --no-fund --no-update-notifier --loglevel=error) >&2 ||
    give_up "npm could not install the browser test's packages"
fi
# The browser tests run from there, beside the packages they import, with
# the page's modules and server as they are laid out in web/.
mkdir -p "$testdir/tests" "$testdir/site"
cp "$root/web/serve.mjs" "$testdir/"
cp "$root/web/tests/"*.mjs "$testdir/tests/"
cp "$root/web/site/"*.js "$testdir/site/"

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

echo "test-web: the page's value and file helpers under Node"
counted "$build/values.log" node "$root/web/tests/values.mjs"

# The browsers' own files (profile, configuration, caches, crash dumps, the
# sound server's and dconf's runtime folders) go into one temporary folder of
# this run, removed at the end: nothing lands in the user's home or /tmp.
browser_tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostrilo-browser.XXXXXX")
trap 'rm -rf "$browser_tmp"' EXIT
mkdir -p "$browser_tmp"/{home,config,cache,runtime,tmp}
chmod 700 "$browser_tmp/runtime"
browser_env=(HOME="$browser_tmp/home" XDG_CONFIG_HOME="$browser_tmp/config" XDG_CACHE_HOME="$browser_tmp/cache"
  XDG_RUNTIME_DIR="$browser_tmp/runtime" PULSE_RUNTIME_PATH="$browser_tmp/runtime/pulse" TMPDIR="$browser_tmp/tmp")

# The browser tests import puppeteer-core from the folder filled above.
chromium=${OSTRILO_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  echo "test-web: browser test skipped: no chromium installed (Debian: apt-get install chromium, or set OSTRILO_CHROMIUM)"
else
  echo "test-web: the page in $chromium, headless"
  render=${OSTRILO_RENDER:-$root/build/render/ostrilo-render}
  OSTRILO_CHROMIUM=$chromium counted "$build/browser.log" env "${browser_env[@]}" node "$testdir/tests/browser.mjs" "$build/site" "$build/browser" "$render"
fi
# Firefox where one is installed (not among the stage's packages).
firefox=${OSTRILO_FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}
if [ -n "$firefox" ] && [ -x "$firefox" ]; then
  echo "test-web: the page in $firefox, headless"
  OSTRILO_FIREFOX=$firefox counted "$build/firefox.log" env "${browser_env[@]}" node "$testdir/tests/firefox.mjs" "$build/site"
else
  echo "test-web: Firefox test skipped: no firefox installed (Debian: firefox-esr, or set OSTRILO_FIREFOX)"
fi
echo "web: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
