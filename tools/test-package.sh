#!/usr/bin/env bash
# The release packages as a user gets them: tools/package.sh run twice (the
# second time from a copy of the tree at another path) must give the same
# bytes; each .deb's files, modes, owners and control fields are checked and
# lintian must pass; the README's install commands run on a download of this
# machine's packages (apt simulated); the packages are installed into a
# throw-away dpkg root, where the host tests load /usr/lib/vst3/ostrilo.vst3
# and the packaged ostrilo-render renders the packaged ostrilo-siggen's demo
# through it (the arm64 one under QEMU, bit
# for bit as the amd64 one); the zips hold what they should;
# the all-systems bundle loads in the Linux host tests, under QEMU in the
# aarch64 host tests and under Wine in the Windows test host; the Python
# packages' contents, and the amd64 one installed (tools/test-package-python.sh).
# Leaves the packages in dist/. Exits non-zero if any
# stage fails.
#   tools/test-package.sh
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
. "$root/tools/cross-common.sh"
. "$root/tools/package-platforms.sh"

. "$root/tools/stages.sh"
. "$root/tools/test-package-clap.sh"
. "$root/tools/test-package-python.sh"

tmp=$(mktemp -d /tmp/ostrilo-package.XXXXXX)
cleanup() { stop_wine; rm -rf "$tmp"; }
trap cleanup EXIT
dist=$root/dist

# Lintian warnings that remain, each explained in the README (Install).
lintian_allowed=()

# What the packages are checked against: the host tests, the demo signal and
# the renderer of the ordinary build, and the Windows test host.
prerequisites() {
  "$root/tools/deps.sh" "$root/tools/packages.txt" "$root/tools/packages-tests.txt" "$root/tools/packages-cross.txt" \
    "$root/tools/packages-package.txt" "$root/tools/packages-python.txt" || return 1
  # Up to date already when the earlier stages built them.
  build_tree "$root/build" "" -DOSTRILO_TESTS=ON && build_windows && build_aarch64
}

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null)}

first_build() {
  "$root/tools/package.sh" --work "$tmp/work-a" --out "$dist" >"$tmp/package-a.log" 2>&1 ||
    { tail -30 "$tmp/package-a.log"; return 1; }
  sed -n '/==> Written/,$p' "$tmp/package-a.log" | sed 's/^/    /'
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tmp/work-a/${PLATFORMS[0]%%|*}/CMakeCache.txt")
  [ -n "$version" ]
}

# The same commit at another path, built in another directory: no path and
# no time of the build may reach the packages.
second_build() {
  mkdir -p "$tmp/src"
  tar -C "$root" --exclude='./build*' --exclude=./dist --exclude=./out --exclude=./.git -cf - . |
    tar -C "$tmp/src" -xf - || return 1
  "$tmp/src/tools/package.sh" --work "$tmp/work-b" --out "$tmp/dist-b" >"$tmp/package-b.log" 2>&1 ||
    { tail -30 "$tmp/package-b.log"; return 1; }
}

same_bytes() {
  local ok=0 f
  diff <(cd "$dist" && ls) <(cd "$tmp/dist-b" && ls) || { echo "FAIL the two runs wrote different files"; return 1; }
  for f in "$dist"/*; do
    if cmp -s "$f" "$tmp/dist-b/${f##*/}"; then
      echo "ok   ${f##*/}"
    else
      echo "FAIL ${f##*/} differs between the two runs"; ok=1
    fi
  done
  return $ok
}

checksums() {
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || return 1
  diff <(cd "$dist" && ls | grep -vx SHA256SUMS) <(awk '{print $2}' "$dist/SHA256SUMS") ||
    { echo "FAIL SHA256SUMS does not cover exactly the files in dist/"; return 1; }
  echo "ok   SHA256SUMS covers every file in dist/ and matches"
}

# The Install section's commands, run as a user types them in a folder that
# holds only this machine's two packages and SHA256SUMS: sha256sum as
# written; apt as written but without sudo and with --simulate, so that it
# resolves the dependencies as on a user's machine and installs nothing here.
readme_install() {
  local arch cmds line out rc ok=0 dl=$tmp/download
  arch=$(dpkg --print-architecture)
  cmds=$(awk '/^## / { on = ($0 == "## Install") } on && /^```/ { code = !code; next } on && code' "$root/README.md" |
    sed -e "s/VERSION/$version/g" -e "s/_amd64\.deb/_$arch.deb/g")
  grep -q '^sudo apt install ' <<<"$cmds" && grep -q '^sha256sum ' <<<"$cmds" ||
    { echo "FAIL the README's Install section shows no 'sudo apt install' or no 'sha256sum' command"; return 1; }
  rm -rf "$dl" && mkdir -p "$dl" &&
    cp "$dist/SHA256SUMS" "$dist/ostrilo-vst3_${version}_$arch.deb" "$dist/ostrilo-render_${version}_$arch.deb" "$dl/" ||
    return 1
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    case $line in
      "sudo apt install "*) out=$(cd "$dl" && eval "apt install --simulate ${line#sudo apt install }" 2>&1) ;;
      "sha256sum "*) out=$(cd "$dl" && eval "$line" 2>&1) ;;
      *) echo "FAIL the check does not know how to run: $line"; ok=1; continue ;;
    esac
    rc=$?
    printf '%s\n' "$out" | grep -E '^(Inst|E:)|: (OK|FAILED)$' | sed 's/^/    /'
    if [ $rc -ne 0 ]; then
      echo "FAIL exit status $rc: $line"; ok=1
    elif [[ $line == sudo* ]] && ! { grep -q '^Inst ostrilo-vst3 ' <<<"$out" && grep -q '^Inst ostrilo-render ' <<<"$out"; }; then
      echo "FAIL apt would not install both packages: $line"; ok=1
    else
      echo "ok   $line"
    fi
  done <<<"$cmds"
  return $ok
}

# build_paths DIR: lists files under DIR (gzip members unpacked) that name a
# directory of either build. grep reads each file whole (-c, not -q): a grep
# that quits at the first match kills the reader with SIGPIPE, which pipefail
# turns into a miss.
build_paths() {
  local f n
  find "$1" -type f | LC_ALL=C sort | while read -r f; do
    n=$(case $f in
      *.gz) gzip -dc "$f" ;;
      *) cat "$f" ;;
    esac | grep -a -c -F -e "$root" -e "$tmp" -e build-package -e CMakeFiles)
    [ "${n:-0}" -gt 0 ] && echo "$f"
  done
}

# The path check must see a path where there is one: the ordinary build's
# renderer names its build tree.
build_paths_canary() {
  mkdir -p "$tmp/canary" && cp "$root/build/render/ostrilo-render" "$tmp/canary/" || return 1
  if [ -n "$(build_paths "$tmp/canary")" ]; then
    echo "ok   the path check finds the build tree in the ordinary build's ostrilo-render"
  else
    echo "FAIL the path check misses the build tree in the ordinary build's ostrilo-render"; return 1
  fi
}

# expected_files PACKAGE ARCH FOLDER: the listing a .deb must have, as
# 'mode owner path' lines.
expected_files() {
  local pkg=$1 folder=$3
  local d='drwxr-xr-x root/root' f='-rw-r--r-- root/root' x='-rwxr-xr-x root/root'
  echo "$d ./"
  echo "$d ./usr/"
  case $pkg in
    ostrilo-vst3)
      echo "$d ./usr/lib/"
      echo "$d ./usr/lib/vst3/"
      echo "$d ./usr/lib/vst3/ostrilo.vst3/"
      echo "$d ./usr/lib/vst3/ostrilo.vst3/Contents/"
      echo "$d ./usr/lib/vst3/ostrilo.vst3/Contents/Resources/"
      echo "$f ./usr/lib/vst3/ostrilo.vst3/Contents/Resources/moduleinfo.json"
      echo "$d ./usr/lib/vst3/ostrilo.vst3/Contents/$folder/"
      echo "$f ./usr/lib/vst3/ostrilo.vst3/Contents/$folder/ostrilo.so" ;;
    ostrilo-render)
      echo "$d ./usr/bin/"
      echo "$x ./usr/bin/ostrilo-render"
      echo "$x ./usr/bin/ostrilo-siggen" ;;
  esac
  echo "$d ./usr/share/"
  echo "$d ./usr/share/doc/"
  echo "$d ./usr/share/doc/$pkg/"
  echo "$f ./usr/share/doc/$pkg/changelog.gz"
  echo "$f ./usr/share/doc/$pkg/copyright"
  if [ "$pkg" = ostrilo-render ]; then
    echo "$d ./usr/share/man/"
    echo "$d ./usr/share/man/man1/"
    echo "$f ./usr/share/man/man1/ostrilo-render.1.gz"
    echo "$f ./usr/share/man/man1/ostrilo-siggen.1.gz"
  fi
}

# check_deb DEB PACKAGE ARCH FOLDER
check_deb() {
  local deb=$1 pkg=$2 arch=$3 folder=$4 ok=0 field want got
  echo "    $(basename "$deb"):"
  dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sed 's|/$||; s|\(^d.* .*\)|\1/|' >"$tmp/listing"
  sed 's/^/      /' "$tmp/listing"
  if diff <(expected_files "$pkg" "$arch" "$folder") "$tmp/listing" >"$tmp/listing.diff"; then
    echo "ok   files, modes and owners"
  else
    sed 's/^/    /' "$tmp/listing.diff"; echo "FAIL files, modes or owners"; ok=1
  fi
  for field in "Package=$pkg" "Version=$version" "Architecture=$arch" "Section=sound" "Priority=optional"; do
    want=${field#*=}; got=$(dpkg-deb -f "$deb" "${field%%=*}")
    [ "$got" = "$want" ] || { echo "FAIL ${field%%=*}: '$got', expected '$want'"; ok=1; }
  done
  for field in Maintainer Homepage Description Installed-Size; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "FAIL no $field"; ok=1; }
  done
  got=$(dpkg-deb -f "$deb" Depends)
  case $pkg in
    ostrilo-vst3) [[ $got =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || { echo "FAIL Depends: '$got', expected libc6 alone"; ok=1; } ;;
    ostrilo-render)
      [[ $got == *libsndfile1* && $got == *libc6* && $got == *"ostrilo-vst3 (= $version)"* ]] ||
        { echo "FAIL Depends: '$got', expected libc6, libsndfile1 and ostrilo-vst3 (= $version)"; ok=1; } ;;
  esac
  [ $ok -eq 0 ] && echo "ok   control fields (Depends: $got)"
  rm -rf "$tmp/x" && dpkg-deb -x "$deb" "$tmp/x"
  local paths
  paths=$(build_paths "$tmp/x")
  if [ -z "$paths" ]; then echo "ok   no build paths"; else echo "FAIL build paths in: $paths"; ok=1; fi
  return $ok
}

debs() {
  local ok=0 p
  for p in "${PLATFORMS[@]}"; do
    platform_fields "$p"
    [ -n "$p_debarch" ] || continue
    check_deb "$dist/ostrilo-vst3_${version}_$p_debarch.deb" ostrilo-vst3 "$p_debarch" "${p_module%%/*}" || ok=1
    if [ -n "$p_render" ]; then
      check_deb "$dist/ostrilo-render_${version}_$p_debarch.deb" ostrilo-render "$p_debarch" "" || ok=1
    fi
  done
  return $ok
}

run_lintian() {
  local args=(--fail-on error,warning --tag-display-limit 0)
  [ ${#lintian_allowed[@]} -gt 0 ] && args+=(--suppress-tags "$(IFS=,; echo "${lintian_allowed[*]}")")
  # Its temporary files (mldbm-elf-*) go to this run's folder, deleted at the end.
  TMPDIR=$tmp lintian "${args[@]}" "$dist"/*.deb 2>&1 | grep -v 'running with root privileges' | sed 's/^/    /'
  local rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 0 ] && [ ${#lintian_allowed[@]} -gt 0 ]; then
    echo "ok   lintian: no errors, no warnings but ${lintian_allowed[*]}"
  elif [ "$rc" -eq 0 ]; then
    echo "ok   lintian: no errors, no warnings"
  fi
  return "$rc"
}

# empty_root DIR: a dpkg database with nothing installed.
empty_root() {
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/triggers"
  : >"$1/var/lib/dpkg/status"
  : >"$1/var/lib/dpkg/available"
}

# dpkg_install ROOT DEB...: libc and libsndfile are the machine's, which the
# empty database cannot know of.
dpkg_install() {
  local r=$1; shift
  dpkg --root="$r" --log=/dev/null --force-depends --force-architecture --force-not-root -i "$@" \
    >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; return 1; }
  local status
  status=$(dpkg-query --admindir="$r/var/lib/dpkg" -W -f='${Package}:${Architecture} ${Status}\n' | sort)
  printf '%s\n' "$status" | sed 's/^/    /'
  [ "$(grep -c ' install ok installed$' <<<"$status")" -eq $# ] || { echo "FAIL not all installed"; return 1; }
}

# The machine's own packages in one root, the arm64 plug-in in another.
instroot=$tmp/root
armroot=$tmp/root-arm64
install_root() {
  local arch
  arch=$(dpkg --print-architecture)
  empty_root "$instroot" && empty_root "$armroot" || return 1
  dpkg_install "$instroot" "$dist/ostrilo-vst3_${version}_$arch.deb" "$dist/ostrilo-render_${version}_$arch.deb" &&
    dpkg_install "$armroot" "$dist/ostrilo-vst3_${version}_arm64.deb" "$dist/ostrilo-render_${version}_arm64.deb"
}

# host_tests_on BUNDLE [aarch64]: the Linux host tests (the aarch64 ones under
# QEMU) against the module in BUNDLE.
host_tests_on() {
  local bundle=$1 arch=${2:-x86_64} out rc runner=() tests=$root/build/tests/host_tests
  if [ "$arch" = aarch64 ]; then
    tests=$root/build-aarch64/tests/host_tests
    runner=("$(command -v qemu-aarch64-static || command -v qemu-aarch64)" -L /usr/aarch64-linux-gnu)
  fi
  [ -f "$bundle/Contents/$arch-linux/ostrilo.so" ] || { echo "FAIL no module in $bundle/Contents/$arch-linux"; return 1; }
  out=$(OSTRILO_TEST_BUNDLE=$bundle "${runner[@]}" "$tests" --gtest_brief=1 2>&1)
  rc=$?
  printf '%s\n' "$out" | grep -E 'module under test|FAILED|PASSED|tests from' | sed 's/^/    /'
  [ $rc -eq 0 ] && grep -q "module under test: $bundle/Contents/$arch-linux/" <<<"$out"
}

installed_host_tests() { host_tests_on "$instroot/usr/lib/vst3/ostrilo.vst3"; }
installed_arm64_host_tests() { host_tests_on "$armroot/usr/lib/vst3/ostrilo.vst3" aarch64; }

# render_installed WHAT ROOT OUT REFERENCE RUNNER...: the renderer installed
# under ROOT (run through RUNNER, a command prefix such as QEMU's) renders the
# demo with the plug-in installed there into OUT, which must equal REFERENCE
# bit for bit; its --version must name this version.
render_installed() {
  local what=$1 instroot_=$2 out=$3 ref=$4; shift 4
  local run=("$@" "$instroot_/usr/bin/ostrilo-render")
  "${run[@]}" --plugin "$instroot_/usr/lib/vst3/ostrilo.vst3" --gain 4 --bias 0.2 \
    "$tmp/demo-in.wav" "$out" 2>&1 | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "FAIL the installed $what ostrilo-render failed"; return 1; }
  if cmp -s "$out" "$ref"; then
    echo "ok   the $what renderer and plug-in render the demo as $(basename "$ref") holds it, bit for bit"
  else
    echo "FAIL the $what packages render the demo differently from $(basename "$ref")"; return 1
  fi
  "${run[@]}" --version | grep -qx "ostrilo-render $version" ||
    { echo "FAIL the $what ostrilo-render --version does not say $version"; return 1; }
}

# The packaged renderer and plug-in give the same bytes as the ordinary build.
installed_render() {
  local in=$tmp/demo-in.wav
  "$instroot/usr/bin/ostrilo-siggen" demo "$in" --seconds 8 --channels 2 --amplitude 0.8 --rate 48000 >/dev/null || return 1
  "$root/build/render/ostrilo-siggen" demo "$tmp/demo-in-build.wav" --seconds 8 --channels 2 --amplitude 0.8 --rate 48000 >/dev/null &&
    cmp -s "$in" "$tmp/demo-in-build.wav" ||
    { echo "FAIL the installed ostrilo-siggen writes another demo than the build tree's"; return 1; }
  echo "ok   the installed ostrilo-siggen writes the demo as the build tree's does, bit for bit"
  ! "$instroot/usr/bin/ostrilo-render" --help | grep -q 'build tree' ||
    { echo "FAIL the packaged ostrilo-render --help speaks of a build tree"; return 1; }
  "$root/build/render/ostrilo-render" -q --plugin "$root/build/ostrilo.vst3" --gain 4 --bias 0.2 \
    "$in" "$tmp/demo-build.wav" || return 1
  render_installed amd64 "$instroot" "$tmp/demo-installed.wav" "$tmp/demo-build.wav"
}

# The arm64 packages under QEMU: the C runtime from the cross sysroot, the
# libsndfile that the package build unpacked (what libsndfile1:arm64 installs
# on a user's machine). The same demo, the same bytes as on x86-64.
installed_arm64_render() {
  local qemu libs=$tmp/work-a/arm64-sndfile/sysroot/usr/lib/aarch64-linux-gnu
  qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64) || { echo "FAIL no qemu-aarch64"; return 1; }
  [ -f "$libs/libsndfile.so.1" ] || { echo "FAIL no unpacked arm64 libsndfile in $libs"; return 1; }
  [ -f "$tmp/demo-installed.wav" ] || { echo "FAIL no x86-64 render of the demo to compare with"; return 1; }
  render_installed arm64 "$armroot" "$tmp/demo-arm64.wav" "$tmp/demo-installed.wav" \
    "$qemu" -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH="$libs"
}

# expected_zip PLATFORM: the entries of that platform's zip, sorted.
expected_zip() {
  local p
  echo INSTALL.txt
  echo ostrilo.vst3/
  echo ostrilo.vst3/Contents/
  for p in "${PLATFORMS[@]}"; do
    platform_fields "$p"
    [ "$1" = all ] || [ "$1" = "$p_name" ] || continue
    echo "ostrilo.vst3/Contents/$(dirname "$p_module")/"
    echo "ostrilo.vst3/Contents/$p_module"
    for f in $p_extra; do echo "ostrilo.vst3/Contents/$f"; done
  done
  echo ostrilo.vst3/Contents/Resources/
  echo ostrilo.vst3/Contents/Resources/moduleinfo.json
}

# Where each system's text sends the user.
install_hint() {
  case $1 in
    linux-*) echo '~/.vst3/' ;;
    windows-*) echo 'C:\Program Files\Common Files\VST3\' ;;
    macos*) echo 'com.apple.quarantine' ;;
  esac
}

zips() {
  local ok=0 p zip name hint
  rm -rf "$tmp/zips"
  for name in $(for p in "${PLATFORMS[@]}"; do echo "${p%%|*}"; done) all; do
    zip=$dist/ostrilo-$version-$name.zip
    mkdir -p "$tmp/zips/$name"
    unzip -q "$zip" -d "$tmp/zips/$name" || { echo "FAIL $zip does not unpack"; ok=1; continue; }
    if ! diff <(expected_zip "$name" | LC_ALL=C sort) <(unzip -Z1 "$zip" | LC_ALL=C sort) >"$tmp/zip.diff"; then
      sed 's/^/    /' "$tmp/zip.diff"; echo "FAIL $name: entries"; ok=1; continue
    fi
    for p in "${PLATFORMS[@]}"; do
      platform_fields "$p"
      [ "$name" = all ] || [ "$name" = "$p_name" ] || continue
      hint=$(install_hint "$p_name")
      grep -q -F -- "$hint" "$tmp/zips/$name/INSTALL.txt" || { echo "FAIL $name: INSTALL.txt says nothing of $hint"; ok=1; }
      # One build of each module: the same bytes in every archive that has it.
      cmp -s "$tmp/zips/$name/ostrilo.vst3/Contents/$p_module" "$tmp/work-a/stage/$p_name/ostrilo.vst3/Contents/$p_module" ||
        { echo "FAIL $name: $p_module differs from the $p_name build"; ok=1; }
    done
    case $name in
      windows-*) ! grep -q -v $'\r$' "$tmp/zips/$name/INSTALL.txt" || { echo "FAIL $name: INSTALL.txt has lines without CR LF"; ok=1; } ;;
    esac
    [ -z "$(build_paths "$tmp/zips/$name")" ] || { echo "FAIL $name: build paths in $(build_paths "$tmp/zips/$name")"; ok=1; }
    [ $ok -eq 0 ] && echo "ok   $(basename "$zip"): entries, INSTALL.txt, modules, no build paths"
  done
  cmp -s "$tmp/zips/linux-x86_64/ostrilo.vst3/Contents/x86_64-linux/ostrilo.so" \
    "$instroot/usr/lib/vst3/ostrilo.vst3/Contents/x86_64-linux/ostrilo.so" ||
    { echo "FAIL the amd64 .deb's module differs from the zip's"; ok=1; }
  cmp -s "$tmp/zips/linux-aarch64/ostrilo.vst3/Contents/aarch64-linux/ostrilo.so" \
    "$armroot/usr/lib/vst3/ostrilo.vst3/Contents/aarch64-linux/ostrilo.so" ||
    { echo "FAIL the arm64 .deb's module differs from the zip's"; ok=1; }
  return $ok
}

# Each packaged module passes its platform's table checks.
module_tables() {
  local ok=0 bundle=$tmp/zips/all/ostrilo.vst3
  bash "$root/tests/check_module.sh" "$bundle/Contents/x86_64-linux/ostrilo.so" | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  NM=aarch64-linux-gnu-nm READELF=aarch64-linux-gnu-readelf \
    bash "$root/tests/check_module.sh" "$bundle/Contents/aarch64-linux/ostrilo.so" | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  bash "$root/tests/windows/check_windows_module.sh" "$bundle/Contents/x86_64-win/ostrilo.vst3" \
    "$tmp/work-a/windows-x86_64/CMakeFiles/ostrilo_engine.dir/engine/engine.cpp.obj" | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  # shellcheck disable=SC2046  # a list of object files
  bash "$root/tests/windows/check_windows_module.sh" "$bundle/Contents/arm64-win/ostrilo.vst3" \
    $(find "$tmp/work-a/windows-arm64/CMakeFiles/ostrilo_vst3.dir" "$tmp/work-a/windows-arm64/CMakeFiles/ostrilo_core.dir" "$tmp/work-a/windows-arm64/CMakeFiles/ostrilo_data.dir" "$tmp/work-a/windows-arm64/CMakeFiles/ostrilo_engine.dir" -name '*.obj' | LC_ALL=C sort) | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  bash "$root/tests/macos/check_macos_bundle.sh" "$tmp/zips/macos/ostrilo.vst3" \
    "$(sed -n 's/^OSTRILO_BUNDLE_IDENTIFIER:STRING=//p' "$tmp/work-a/macos/CMakeCache.txt")" \
    "x86_64=$tmp/work-a/macos/CMakeFiles/ostrilo_engine.dir/engine/engine.cpp.o" \
    "arm64=$tmp/work-a/macos/arm64/CMakeFiles/ostrilo_engine.dir/engine/engine.cpp.o" | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  return $ok
}

all_linux() { host_tests_on "$tmp/zips/all/ostrilo.vst3"; }
all_aarch64() { host_tests_on "$tmp/zips/all/ostrilo.vst3" aarch64; }

all_windows() {
  . "$root/build-win/cross-checks.sh" || return 1
  start_wine || return 1
  local ok=0
  run_wine "Windows host tests on the all-systems bundle" '^\[  PASSED  \] [1-9][0-9]* test' \
    "$host_tests" --gtest_brief=1 "Z:$tmp/zips/all/ostrilo.vst3/Contents/x86_64-win/ostrilo.vst3" || ok=1
  stop_wine
  return $ok
}

# ---------------------------------------------------------------- LV2
# The LV2 packages: ostrilo-lv2 for amd64 and arm64 holding
# /usr/lib/lv2/ostrilo.lv2/ (the mono and the stereo plug-in), a zip of
# ostrilo.lv2 per architecture; the LV2 tests on the installed objects (the
# arm64 one under QEMU).
lv2_expected_files() {
  local d='drwxr-xr-x root/root' f='-rw-r--r-- root/root'
  printf '%s\n' "$d ./" "$d ./usr/" "$d ./usr/lib/" "$d ./usr/lib/lv2/" "$d ./usr/lib/lv2/ostrilo.lv2/" \
    "$f ./usr/lib/lv2/ostrilo.lv2/manifest.ttl" "$f ./usr/lib/lv2/ostrilo.lv2/ostrilo.so" \
    "$f ./usr/lib/lv2/ostrilo.lv2/ostrilo.ttl" "$d ./usr/share/" "$d ./usr/share/doc/" \
    "$d ./usr/share/doc/ostrilo-lv2/" "$f ./usr/share/doc/ostrilo-lv2/changelog.gz" \
    "$f ./usr/share/doc/ostrilo-lv2/copyright"
}

lv2_packages() {
  local ok=0 arch deb got field want
  for arch in amd64 arm64; do
    deb=$dist/ostrilo-lv2_${version}_$arch.deb
    [ -f "$deb" ] || { echo "FAIL no $(basename "$deb")"; ok=1; continue; }
    echo "    $(basename "$deb"):"
    dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sed 's|/$||; s|\(^d.* .*\)|\1/|' >"$tmp/lv2-listing"
    if diff <(lv2_expected_files) "$tmp/lv2-listing" >"$tmp/lv2-listing.diff"; then
      echo "ok   files, modes and owners"
    else
      sed 's/^/    /' "$tmp/lv2-listing.diff"; echo "FAIL files, modes or owners"; ok=1
    fi
    for field in "Package=ostrilo-lv2" "Version=$version" "Architecture=$arch" "Section=sound" "Priority=optional"; do
      want=${field#*=}; got=$(dpkg-deb -f "$deb" "${field%%=*}")
      [ "$got" = "$want" ] || { echo "FAIL ${field%%=*}: '$got', expected '$want'"; ok=1; }
    done
    got=$(dpkg-deb -f "$deb" Depends)
    [[ $got =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || { echo "FAIL Depends: '$got', expected libc6 alone"; ok=1; }
    rm -rf "$tmp/lv2-x" && dpkg-deb -x "$deb" "$tmp/lv2-x"
    [ -z "$(build_paths "$tmp/lv2-x")" ] || { echo "FAIL build paths in $(build_paths "$tmp/lv2-x")"; ok=1; }
    local nm=nm readelf=readelf
    [ "$arch" = arm64 ] && nm=aarch64-linux-gnu-nm readelf=aarch64-linux-gnu-readelf
    NM=$nm READELF=$readelf bash "$root/tests/lv2/check_lv2_object.sh" \
      "$tmp/lv2-x/usr/lib/lv2/ostrilo.lv2/ostrilo.so" | sed 's/^/    /'
    [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
    # The zip holds the same bundle, and tells where it goes.
    local zip=$dist/ostrilo-lv2-$version-linux-$([ "$arch" = amd64 ] && echo x86_64 || echo aarch64).zip
    rm -rf "$tmp/lv2-zip" && mkdir -p "$tmp/lv2-zip" && unzip -q "$zip" -d "$tmp/lv2-zip" ||
      { echo "FAIL $(basename "$zip") does not unpack"; ok=1; continue; }
    diff -r "$tmp/lv2-zip/ostrilo.lv2" "$tmp/lv2-x/usr/lib/lv2/ostrilo.lv2" >/dev/null ||
      { echo "FAIL $(basename "$zip") holds another bundle than the .deb"; ok=1; }
    grep -q '~/.lv2/' "$tmp/lv2-zip/INSTALL.txt" || { echo "FAIL $(basename "$zip"): INSTALL.txt says nothing of ~/.lv2/"; ok=1; }
    # Both plug-ins, each with the object as its binary, in the manifest.
    local u
    for u in 'urn:vexmoor:ostrilo' 'urn:vexmoor:ostrilo#stereo'; do
      grep -A2 -xF "<$u>" "$tmp/lv2-x/usr/lib/lv2/ostrilo.lv2/manifest.ttl" | grep -q 'lv2:binary <ostrilo.so>' ||
        { echo "FAIL the manifest does not list $u with ostrilo.so"; ok=1; }
    done
    [ $ok -eq 0 ] && echo "ok   $(basename "$deb") and $(basename "$zip"): files, control fields, object, INSTALL.txt, both plug-ins"
  done
  return $ok
}

# The LV2 tests of the ordinary builds on the installed objects.
lv2_installed_tests() {
  local ok=0 r arch=$(dpkg --print-architecture) qemu out
  for r in "$instroot" "$armroot"; do
    dpkg --root="$r" --log=/dev/null --force-depends --force-architecture --force-not-root \
      -i "$dist/ostrilo-lv2_${version}_$([ "$r" = "$instroot" ] && echo "$arch" || echo arm64).deb" \
      >"$tmp/dpkg-lv2.log" 2>&1 || { cat "$tmp/dpkg-lv2.log"; return 1; }
  done
  out=$(OSTRILO_TEST_LV2_BUNDLE=$instroot/usr/lib/lv2/ostrilo.lv2 "$root/build/tests/lv2/lv2_tests" --gtest_brief=1 2>&1)
  if [ $? -eq 0 ] && grep -q "object under test: $instroot/usr/lib/lv2/ostrilo.lv2/" <<<"$out"; then echo "ok   LV2 tests on the installed amd64 plug-in: $(grep -o '[0-9]* tests\? from.*' <<<"$out" | tail -1)"; else echo "$out" | tail -20; ok=1; fi
  qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64) || { echo "FAIL no qemu-aarch64"; return 1; }
  out=$(OSTRILO_TEST_LV2_BUNDLE=$armroot/usr/lib/lv2/ostrilo.lv2 "$qemu" -L /usr/aarch64-linux-gnu \
    "$root/build-aarch64/tests/lv2/lv2_tests" --gtest_brief=1 2>&1)
  if [ $? -eq 0 ] && grep -q "object under test: $armroot/usr/lib/lv2/ostrilo.lv2/" <<<"$out"; then echo "ok   LV2 tests under QEMU on the installed arm64 plug-in: $(grep -o '[0-9]* tests\? from.*' <<<"$out" | tail -1)"; else echo "$out" | tail -20; ok=1; fi
  return $ok
}

stage "prerequisites" prerequisites
stage "package" first_build
if [[ " ${passed[*]} " == *" package "* ]]; then
  stage "package again, from a copy of the tree elsewhere" second_build
  [[ " ${passed[*]} " == *" package again"* ]] && stage "same bytes from both runs" same_bytes
  stage "SHA256SUMS" checksums
  stage "the README's install commands" readme_install
  stage "path check canary" build_paths_canary
  stage ".deb contents and control fields" debs
  stage "lintian" run_lintian
  stage "install into a throw-away dpkg root" install_root
  if [[ " ${passed[*]} " == *" install into"* ]]; then
    stage "host tests on the installed plug-in" installed_host_tests
    stage "aarch64 host tests under QEMU on the installed arm64 plug-in" installed_arm64_host_tests
    stage "installed ostrilo-render renders the demo" installed_render
    stage "installed arm64 ostrilo-render renders the demo under QEMU" installed_arm64_render
  fi
  stage "zip archives" zips
  stage "LV2 packages and zips" lv2_packages
  [[ " ${passed[*]} " == *" install into"* ]] && stage "LV2 tests on the installed LV2 plug-ins" lv2_installed_tests
  stage "packaged modules' tables" module_tables
  stage "all-systems bundle: Linux host tests" all_linux
  stage "all-systems bundle: aarch64 host tests under QEMU" all_aarch64
  stage "all-systems bundle: Windows host tests under Wine" all_windows
  stage "CLAP packages" clap_packages
  stage "Python packages" python_packages
  [[ " ${passed[*]} " == *" install into"* ]] && stage "installed Python package" python_installed
fi

stages_summary package
