#!/usr/bin/env bash
# The Python package with Debian's interpreter (/usr/bin/python3, never a
# python3 found earlier on PATH): pytest over the module's calls and errors,
# the golden sessions, ostrilo-render's bytes for WAV, FLAC and AIFF files
# with automation and the batch on a local Dask cluster of four workers; then
# pip install --no-build-isolation from a copy of the source into a virtual
# environment, whose package gives the golden bits too. Everything it writes
# (temporary files, Dask's, pip's, the environment) stays in build/.
# Installs its Debian packages (as root) first. Ends with
# "python: N passed, N failed".
#   tools/test-python.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
python=/usr/bin/python3

STAGE_MARK=---
. "$root/tools/stages.sh"

scratch=$root/build/python-tests
export TMPDIR=$scratch/tmp DASK_CONFIG=$scratch/dask-config PYTHONPYCACHEPREFIX=$scratch/pycache
export PIP_CACHE_DIR=$scratch/pip-cache PYTHONNOUSERSITE=1 MPLCONFIGDIR=$scratch/mpl

packages() {
  "$root/tools/deps.sh" "$root/tools/packages.txt" "$root/tools/packages-tests.txt" "$root/tools/packages-python.txt"
}

build() {
  rm -rf "$scratch" && mkdir -p "$TMPDIR" || return 1
  # Configured again every time: a tree the demo made before Python's
  # packages were installed (or without tests) finds them now.
  local tests=()
  if [ ! -f "$root/build/CMakeCache.txt" ] || grep -q '^OSTRILO_TESTS:BOOL=OFF' "$root/build/CMakeCache.txt"; then
    tests=(-DOSTRILO_TESTS=ON -DOSTRILO_BENCH=ON)
  fi
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release "${tests[@]}" >"$scratch/configure.log" 2>&1 ||
    { tail -20 "$scratch/configure.log"; return 1; }
  cmake --build "$root/build" -j"$jobs" --target ostrilo_python ostrilo ostrilo-render ostrilo-siggen \
    >"$scratch/build.log" 2>&1 || { grep -E 'error|Error' "$scratch/build.log" | head -20; return 1; }
  [ -f "$root/build/python/ostrilo/__init__.py" ] ||
    { echo "the build tree holds no Python package (are python3-dev and pybind11-dev installed?)"; return 1; }
}

run_pytest() {
  local out
  out=$(cd "$root/python/tests" && PYTHONPATH=$root/build/python OSTRILO_BUILD=$root/build \
    "$python" -m pytest -p no:cacheprovider -q -W ignore::DeprecationWarning "$@" 2>&1)
  local rc=$?
  printf '%s\n' "$out"
  stage_note "$(printf '%s\n' "$out" | grep -E '^[0-9]+ (passed|failed)' | tail -1)"
  return $rc
}

pip_install() {
  local src=$scratch/pip-src venv=$scratch/venv
  mkdir -p "$src" &&
    tar -C "$root" --exclude='*.egg-info' --exclude=python/build -cf - abi cmake core data dsp engine python |
    tar -C "$src" -xf - || return 1
  "$python" -m venv --system-site-packages --without-pip "$venv" || return 1
  "$venv/bin/python" -m pip install --no-build-isolation --no-deps --no-index "$src/python" >"$scratch/pip.log" 2>&1 ||
    { tail -30 "$scratch/pip.log"; return 1; }
  local where
  where=$(cd "$scratch" && "$venv/bin/python" -c 'import ostrilo; print(ostrilo.__file__)') || return 1
  [[ $where == "$venv"/* ]] || { echo "FAIL ostrilo imported from $where, not the environment"; return 1; }
  echo "ok   pip installed ostrilo into $venv"
  (cd "$root/python/tests" && OSTRILO_BUILD=$root/build "$venv/bin/python" -m pytest -p no:cacheprovider -q \
    test_golden.py test_api.py 2>&1) || return 1
}

stage "packages" packages
stage "build" build
if [[ " ${passed[*]} " == *" build "* ]]; then
  stage "API, errors and golden sessions" run_pytest test_api.py test_errors.py test_golden.py
  stage "ostrilo-render's bytes and rules" run_pytest test_render.py
  stage "batch on a local Dask cluster" run_pytest test_batch.py
  stage "pip install from the source" pip_install
fi
rm -rf "$scratch/tmp"

stages_summary python
