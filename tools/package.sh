#!/usr/bin/env bash
# Builds everything a user downloads, from this source tree, into dist/:
#   ostrilo-vst3_VERSION_ARCH.deb     the plug-in in /usr/lib/vst3/ostrilo.vst3
#   ostrilo-render_VERSION_ARCH.deb   the offline renderer and the signal generator, with man pages
#   ostrilo-VERSION-PLATFORM.zip      ostrilo.vst3 for one system, with INSTALL.txt
#   ostrilo-VERSION-all.zip           one ostrilo.vst3 holding every system's module
#   ostrilo-clap_VERSION_ARCH.deb, ostrilo-clap-VERSION-PLATFORM.zip
#                                     the CLAP plug-ins, mono and stereo, in
#                                     one ostrilo.clap (tools/package-clap.sh)
#   ostrilo-lv2_VERSION_ARCH.deb      the LV2 plug-ins, mono and stereo, in
#                                     /usr/lib/lv2/ostrilo.lv2 (amd64, arm64)
#   ostrilo-lv2-VERSION-linux-ARCH.zip  ostrilo.lv2 for ~/.lv2/, with INSTALL.txt
#   ostrilo-VERSION-web.zip           the browser page's static files (tools/web.sh)
#   python3-ostrilo_VERSION_ARCH.deb  the Python package (amd64, arm64; tools/package-python.sh)
#   SHA256SUMS
# Two runs from the same commit give the same bytes: timestamps come from
# SOURCE_DATE_EPOCH (default: the commit's time), archives list their files
# in a fixed order with fixed owners, modes and times, and the compilers map
# the source and build paths away. Modules are built without tests.
#
# Usage: tools/package.sh [--out DIR] [--work DIR]
#   --out DIR    where the packages go (default: dist/)
#   --work DIR   build trees and staging (default: build-package/); emptied
#                first, so it must be empty or one that this script made
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/dist
work=$root/build-package
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=${2:?--out needs a directory}; shift 2 ;;
    --work) work=${2:?--work needs a directory}; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
. "$root/tools/cross-common.sh"
. "$root/tools/package-platforms.sh"

die() { echo "package.sh: $*" >&2; exit 1; }
step() { printf '\n==> %s\n' "$*"; }

"$root/tools/deps.sh" "$root/tools/packages.txt" "$root/tools/packages-tests.txt" "$root/tools/packages-cross.txt" \
  "$root/tools/packages-package.txt" "$root/tools/packages-python.txt" ||
  die "the Debian packages above are missing"
ensure_zig || die "zig is needed for the macOS module"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    die "not a git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

mkdir -p "$work" "$out"
work=$(cd "$work" && pwd)
out=$(cd "$out" && pwd)
# Emptied only if it is this script's (or empty): --work names no other folder.
if [ -n "$(ls -A "$work")" ] && [ ! -f "$work/.ostrilo-package" ]; then
  die "$work is not empty and not a folder of this script's: give another --work"
fi
rm -rf "${work:?}"/* && touch "$work/.ostrilo-package"
# Only what this script writes is removed from --out.
rm -f "$out"/ostrilo-*.zip "$out"/ostrilo-*.deb "$out"/python3-ostrilo_*.deb "$out"/SHA256SUMS

# The same flags for every build: no source or build directory in any output.
prefix_map="-ffile-prefix-map=$root=. -ffile-prefix-map=$work=."

# The arm64 renderer links Debian's arm64 libsndfile, unpacked into a private
# sysroot (tools/arm64-sndfile.sh) rather than installed beside the machine's
# own libraries.
arm64_sndfile=$work/arm64-sndfile
arm64_libdir=$arm64_sndfile/sysroot/usr/lib/aarch64-linux-gnu

# package_build NAME TOOLCHAIN EXTRA_C_FLAGS EXTRA_LINK_FLAGS TARGETS...
package_build() {
  local name=$1 toolchain=$2 cflags=$3 ldflags=$4; shift 4
  local dir=$work/$name exe_ldflags=$ldflags
  local sndfile=()
  # The signal generator goes into the renderer's package.
  [[ " $* " == *" ostrilo-render "* ]] && set -- "$@" ostrilo-siggen
  if [ "$name" = linux-aarch64 ] && [[ " $* " == *" ostrilo-render "* ]]; then
    sndfile=("-DSNDFILE_INCLUDE_DIR=$arm64_sndfile/sysroot/usr/include"
      "-DSNDFILE_LIBRARY=$arm64_libdir/libsndfile.so"
      # No RUNPATH to the private sysroot: installed, the library is the system's.
      -DCMAKE_SKIP_RPATH=ON)
    # libsndfile's own libraries, which the linker checks but the program does not name.
    exe_ldflags+=" -Wl,-rpath-link=$arm64_libdir"
  fi
  local args=(-S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release
    -DOSTRILO_TESTS=OFF -DOSTRILO_BENCH=OFF
    "-DCMAKE_C_FLAGS=$prefix_map $cflags" "-DCMAKE_CXX_FLAGS=$prefix_map $cflags"
    "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" "-DCMAKE_EXE_LINKER_FLAGS=$exe_ldflags"
    "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
    # The packaged renderer looks where hosts look, never in this build tree.
    -DOSTRILO_RENDER_BUILD_BUNDLE= "${sndfile[@]}")
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$root/$toolchain")
  mkdir -p "$dir"
  cmake "${args[@]}" >"$dir/configure.log" 2>&1 ||
    { tail -30 "$dir/configure.log"; die "configure failed: $name (log: $dir/configure.log)"; }
  cmake --build "$dir" -j"$jobs" --target "$@" >"$dir/build.log" 2>&1 ||
    { grep -E 'error|Error' "$dir/build.log" | head -30; die "build failed: $name (log: $dir/build.log)"; }
}

# The Python version the packages are for: Debian's interpreter's.
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])') ||
  die "no /usr/bin/python3 (Debian: python3)"

step "Debian's arm64 libsndfile and Python headers, unpacked for the arm64 renderer and extension"
"$root/tools/arm64-sndfile.sh" "$arm64_sndfile" "libpython$python_version-dev" ||
  die "no arm64 libsndfile for the arm64 renderer"

step "Building the modules"
for p in "${PLATFORMS[@]}"; do
  platform_fields "$p"
  echo "--- $p_name"
  package_build "$p_name" "$p_toolchain" "$p_cflags" "$p_ldflags" $p_targets
done
native=$work/${PLATFORMS[0]%%|*}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $native/CMakeCache.txt"
moduleinfo=$native/ostrilo.vst3/Contents/Resources/moduleinfo.json
[ -f "$moduleinfo" ] || die "the native build wrote no moduleinfo.json"
echo "version $version, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"

# normalize DIR: the modes and times every archive records.
normalize() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -type f \( -path '*/usr/bin/*' -o -path '*/Contents/MacOS/*' \) -exec chmod 0755 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# zip_dir ZIP DIR: DIR's contents, sorted, without owners or extra times.
zip_dir() {
  local zipfile=$1 dir=$2
  normalize "$dir"
  (cd "$dir" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort |
    zip -q -X -9 -@ "$zipfile")
}

# Each platform's bundle: its module folder, the shared Resources and, on
# macOS, the bundle's description files.
step "Assembling the bundles"
stage=$work/stage
merged=$stage/all/ostrilo.vst3
mkdir -p "$merged/Contents/Resources"
for p in "${PLATFORMS[@]}"; do
  platform_fields "$p"
  src=$work/$p_name/ostrilo.vst3/Contents
  dst=$stage/$p_name/ostrilo.vst3/Contents
  [ -f "$src/$p_module" ] || die "$p_name: no module at $src/$p_module"
  mkdir -p "$dst/Resources" "$dst/$(dirname "$p_module")"
  cp "$src/$p_module" "$dst/$p_module"
  if [ -n "$p_strip" ]; then $p_strip "$dst/$p_module" || die "$p_name: $p_strip failed"; fi
  for f in $p_extra; do cp "$src/$f" "$dst/$f"; done
  cp "$moduleinfo" "$dst/Resources/moduleinfo.json"
  cp -r "$dst/." "$merged/Contents/"
done

step "Zip archives"
for p in "${PLATFORMS[@]}"; do
  platform_fields "$p"
  install_text "$p_name" >"$stage/$p_name/INSTALL.txt"
  # Windows' own editors expect CR LF.
  case $p_name in windows-*) sed -i 's/$/\r/' "$stage/$p_name/INSTALL.txt" ;; esac
  zip_dir "$out/ostrilo-$version-$p_name.zip" "$stage/$p_name"
done
install_text all >"$stage/all/INSTALL.txt"
zip_dir "$out/ostrilo-$version-all.zip" "$stage/all"

# The browser page: its static files, for any static server.
step "The browser page"
OSTRILO_WEB_BUILD_DIR=$work/web "$root/tools/web.sh" --build-only >/dev/null || die "cannot build the page"
mkdir -p "$stage/web"
cp -r "$work/web/site/." "$stage/web/"
zip_dir "$out/ostrilo-$version-web.zip" "$stage/web"

# ---------------------------------------------------------------- Debian
maintainer="Vexmoor <$(sed -n 's/^#define OSTRILO_VENDOR_EMAIL "\(.*\)"/\1/p' "$root/data/plugin_data.h")>"
homepage=$(sed -n 's/^#define OSTRILO_VENDOR_URL "\(.*\)"/\1/p' "$root/data/plugin_data.h")
debdate=$(date -u -d "@$SOURCE_DATE_EPOCH" -R)

# doc_files DIR PACKAGE: the copyright and changelog every Debian package carries.
doc_files() {
  local doc=$1/usr/share/doc/$2
  mkdir -p "$doc"
  sed -e "s|@YEAR@|$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@HOMEPAGE@|$homepage|" "$root/tools/debian/copyright" >"$doc/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$2" "$version" "$version" "$maintainer" "$debdate" | gzip -n -9 >"$doc/changelog.gz"
}

# shlibs ARCH FILE...: the Depends that dpkg-shlibdeps computes for FILEs.
shlibs() {
  local arch=$1; shift
  local tmp=$work/shlibdeps-$arch
  rm -rf "$tmp"; mkdir -p "$tmp/debian"
  printf 'Source: ostrilo\n\nPackage: ostrilo\nArchitecture: any\n' >"$tmp/debian/control"
  local libdirs=() pkg
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    libdirs=(-l"$(cross_libdir "$arch")")
    # The unpacked arm64 packages' shlibs and symbols files.
    if [ "$arch" = arm64 ]; then
      for pkg in "$arm64_sndfile"/pkg/*/; do libdirs+=(-S"${pkg%/}"); done
    fi
  fi
  (cd "$tmp" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${libdirs[@]}" "$@" 2>"$tmp/stderr") |
    sed -n 's/^shlibs:Depends=//p' | sed "s/:$arch\b//g" ||
    { cat "$tmp/stderr" >&2; return 1; }
}

# make_deb DIR PACKAGE ARCH DEPENDS SYNOPSIS DESCRIPTION [FIELDS]
# FIELDS: further control lines (Recommends: ...), after Depends; a
# Section: line among them replaces the default, sound.
make_deb() {
  local dir=$1 pkg=$2 arch=$3 depends=$4 synopsis=$5 description=$6 fields=${7:-}
  doc_files "$dir" "$pkg"
  normalize "$dir"
  mkdir -p "$dir/DEBIAN"
  {
    echo "Package: $pkg"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$dir" | cut -f1)"
    [ -n "$depends" ] && echo "Depends: $depends"
    [ -z "$fields" ] || grep -v '^Section:' <<<"$fields" || true
    grep -m1 '^Section:' <<<"$fields" || echo "Section: sound"
    echo "Priority: optional"
    echo "Homepage: $homepage"
    echo "Description: $synopsis"
    printf '%s\n' "$description" | fmt -w 72 | sed 's/^/ /'
  } >"$dir/DEBIAN/control"
  (cd "$dir" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$dir/DEBIAN/md5sums"
  normalize "$dir"
  # Maintainer scripts a package's staging put in DEBIAN/ run as programs.
  local script
  for script in preinst postinst prerm postrm; do
    if [ -f "$dir/DEBIAN/$script" ]; then chmod 0755 "$dir/DEBIAN/$script"; fi
  done
  dpkg-deb --root-owner-group -Zxz -z9 --build "$dir" "$out/${pkg}_${version}_${arch}.deb" >/dev/null
}

step "Debian packages"
for p in "${PLATFORMS[@]}"; do
  platform_fields "$p"
  [ -n "$p_debarch" ] || continue
  d=$stage/deb-vst3-$p_debarch
  mkdir -p "$d/usr/lib/vst3"
  cp -r "$stage/$p_name/ostrilo.vst3" "$d/usr/lib/vst3/"
  depends=$(shlibs "$p_debarch" "$d/usr/lib/vst3/ostrilo.vst3/Contents/$p_module") && [ -n "$depends" ] ||
    die "dpkg-shlibdeps found no Depends for the $p_debarch module"
  make_deb "$d" ostrilo-vst3 "$p_debarch" "$depends" \
    "ostrilo VST 3 plug-in: mono hard clipper with gain and bias" \
    "ostrilo is a VST 3 audio effect: a mono hard clipper. It drives the input into the clipper with Gain, shifts it with Bias for asymmetric clipping, removes the offset that the bias leaves and compensates the gain at the output. The clipping runs at twice the host's sample rate and is antialiased; Gain and Bias glide to new values so automation does not click. Any VST 3 host finds it in /usr/lib/vst3."
  if [ -n "$p_render" ]; then
    d=$stage/deb-render-$p_debarch
    mkdir -p "$d/usr/bin" "$d/usr/share/man/man1"
    for prog in ostrilo-render ostrilo-siggen; do
      cp "$work/$p_name/render/$prog" "$d/usr/bin/$prog"
      $p_strip_exe "$d/usr/bin/$prog"
      gzip -n -9 <"$root/render/$prog.1" >"$d/usr/share/man/man1/$prog.1.gz"
    done
    depends=$(shlibs "$p_debarch" "$d/usr/bin/ostrilo-render" "$d/usr/bin/ostrilo-siggen") && [ -n "$depends" ] ||
      die "dpkg-shlibdeps found no Depends for the $p_debarch renderer"
    make_deb "$d" ostrilo-render "$p_debarch" "$depends, ostrilo-vst3 (= $version)" \
      "render audio files through the ostrilo hard clipper" \
      "ostrilo-render is a small offline VST 3 host: it runs a WAV, FLAC or AIFF file through the ostrilo plug-in with the given Gain and Bias, or with parameter automation read from a text file, and writes the result in the input's format. It ends with the peak levels in and out and the speed as a multiple of real time. ostrilo-siggen writes test signals to render (sine, sweep, chord, a demo sequence)."
  fi
done

# ---------------------------------------------------------------- LV2
# The LV2 bundle from the two Linux trees: each its own object, the one
# description (plain text from data/, the same on every processor) from the
# machine's own tree.
step "LV2 bundles, zips and Debian packages"
lv2_install_text() {
  cat <<TEXT
ostrilo $version, LV2 plug-ins: a hard clipper with Gain and Bias, in two forms.
'Sandvane hard clipper example' (urn:vexmoor:ostrilo) is mono: put it on mono
tracks. 'Sandvane hard clipper example (stereo)' (urn:vexmoor:ostrilo#stereo)
clips both channels of a stereo track alike, each as the mono one would: put
it on stereo tracks. For Linux on $1.

Copy the ostrilo.lv2 folder into ~/.lv2/ (for you alone) or
/usr/local/lib/lv2/ (for every user), then let the host rescan its plug-ins.
On Debian and Ubuntu the ostrilo-lv2 .deb package installs it in
/usr/lib/lv2/ instead.

Keep the folder whole: the host reads the .ttl files beside the object.
TEXT
}
for lv2_platform in linux-x86_64 linux-aarch64; do
  case $lv2_platform in
    linux-x86_64) lv2_arch=amd64 lv2_cpu=x86-64 lv2_strip="strip --strip-unneeded --remove-section=.comment" ;;
    linux-aarch64) lv2_arch=arm64 lv2_cpu=aarch64 lv2_strip="aarch64-linux-gnu-strip --strip-unneeded --remove-section=.comment" ;;
  esac
  cmake --build "$work/$lv2_platform" -j"$jobs" --target ostrilo_lv2 >>"$work/$lv2_platform/build.log" 2>&1 ||
    die "LV2 build failed: $lv2_platform (log: $work/$lv2_platform/build.log)"
  lv2_stage=$stage/lv2-$lv2_platform
  mkdir -p "$lv2_stage/ostrilo.lv2"
  cp "$work/$lv2_platform/ostrilo.lv2/ostrilo.so" "$lv2_stage/ostrilo.lv2/"
  $lv2_strip "$lv2_stage/ostrilo.lv2/ostrilo.so" || die "$lv2_platform: stripping the LV2 object failed"
  cp "$native/ostrilo.lv2/manifest.ttl" "$native/ostrilo.lv2/ostrilo.ttl" "$lv2_stage/ostrilo.lv2/"
  lv2_install_text "$lv2_cpu" >"$lv2_stage/INSTALL.txt"
  zip_dir "$out/ostrilo-lv2-$version-$lv2_platform.zip" "$lv2_stage"
  d=$stage/deb-lv2-$lv2_arch
  mkdir -p "$d/usr/lib/lv2"
  cp -r "$lv2_stage/ostrilo.lv2" "$d/usr/lib/lv2/"
  depends=$(shlibs "$lv2_arch" "$d/usr/lib/lv2/ostrilo.lv2/ostrilo.so") && [ -n "$depends" ] ||
    die "dpkg-shlibdeps found no Depends for the $lv2_arch LV2 object"
  make_deb "$d" ostrilo-lv2 "$lv2_arch" "$depends" \
    "ostrilo LV2 plug-ins: mono and stereo hard clipper with gain and bias" \
    "ostrilo is an LV2 audio effect, a hard clipper, in two plug-ins: one mono (urn:vexmoor:ostrilo), one stereo (urn:vexmoor:ostrilo#stereo) that clips both channels alike. It drives the input into the clipper with Gain, shifts it with Bias for asymmetric clipping, removes the offset that the bias leaves and compensates the gain at the output. The clipping runs at twice the host's sample rate and is antialiased; Gain and Bias glide to new values so automation does not click. It gives the same output as the VST 3 plug-in of the same version. Any LV2 host finds it in /usr/lib/lv2."
done

. "$root/tools/package-clap.sh"
. "$root/tools/package-python.sh"

(cd "$out" && printf '%s\n' ostrilo-*.zip ostrilo-*.deb python3-ostrilo_*.deb | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)

step "Written to $out"
(cd "$out" && ls -l --time-style=+ SHA256SUMS ostrilo-*.zip ostrilo-*.deb python3-ostrilo_*.deb | awk '{printf "  %10s  %s\n", $5, $NF}')
