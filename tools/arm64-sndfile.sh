#!/usr/bin/env bash
# Debian's arm64 libsndfile (and the libraries it needs) unpacked into a
# private sysroot, for the arm64 ostrilo-render: the machine's own dpkg and apt
# state stay untouched. apt runs on its own state in DIR/apt with arm64 as its
# only architecture, reading the machine's Debian sources; the packages are
# unpacked with dpkg-deb, never installed. The C and C++ runtimes are the cross
# toolchain's (libc6-arm64-cross and friends), so their packages stay out of
# the sysroot.
#
# Usage: tools/arm64-sndfile.sh DIR [PACKAGE...]
# Each further PACKAGE (the Python headers, libpython3.11-dev, for the arm64
# Python extension) is unpacked into the sysroot too, without what it
# depends on: only its headers are used.
# Writes:
#   DIR/sysroot/usr/{include,lib/aarch64-linux-gnu}  every package's files
#   DIR/pkg/NAME/                 each package as dpkg-deb -R unpacks it
#                                 (DEBIAN/shlibs, symbols: for dpkg-shlibdeps),
#                                 the C and C++ runtimes' packages too
#   DIR/debs/*.deb                what was downloaded
set -euo pipefail
dir=${1:?usage: arm64-sndfile.sh DIR [PACKAGE...]}
shift
extra="$*"
die() { echo "arm64-sndfile.sh: $*" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
rm -rf "$dir/apt" "$dir/sysroot" "$dir/pkg" "$dir/debs"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/sysroot" "$dir/pkg" "$dir/debs"
: >"$dir/apt/status"

# Debian's sources only: any other list on the machine has no arm64 packages
# of these names, or none this build should take.
sources=
for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  [ -s "$f" ] && grep -q '^[^#]*debian' "$f" && { sources=$f; break; }
done
[ -n "$sources" ] || die "no Debian apt sources found (/etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list)"
# A deb822 .sources file is read from a parts folder only: a private one
# holding that file alone.
mkdir -p "$dir/apt/sources.d"
list=/dev/null
case $sources in
  *.sources) cp "$sources" "$dir/apt/sources.d/" ;;
  *) list=$sources ;;
esac
apt_opts=(-o APT::Architecture=arm64 -o APT::Architectures::=arm64
  -o Dir::State::Lists="$dir/apt/lists" -o Dir::State::status="$dir/apt/status"
  -o Dir::Cache="$dir/apt/cache" -o Dir::Etc::SourceParts="$dir/apt/sources.d"
  -o Dir::Etc::SourceList="$list" -o Debug::NoLocking=1)

apt-get "${apt_opts[@]}" -q update >"$dir/apt/update.log" 2>&1 ||
  { tail -20 "$dir/apt/update.log" >&2; die "apt-get update (arm64 indices, private state) failed"; }

# closure PACKAGE...: the packages and everything they depend on.
closure() {
  apt-cache "${apt_opts[@]}" depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "$@" | grep -v '^ ' | LC_ALL=C sort -u
}
runtime="libc6 libgcc-s1 libstdc++6"
# shellcheck disable=SC2086  # one package name a word
wanted=$( (closure libsndfile1; echo libsndfile1-dev; printf '%s\n' $extra) | LC_ALL=C sort -u |
  grep -vxF -f <(closure $runtime))
[ -n "$wanted" ] || die "apt found no arm64 libsndfile1"

# The runtimes' own packages too, unpacked into pkg/ alone: their symbols
# files give the Depends that Debian's arm64 users have (libc6, libstdc++6),
# which the cross toolchain's packages (libc6-arm64-cross) would misname.
# shellcheck disable=SC2086
(cd "$dir/debs" && apt-get "${apt_opts[@]}" -q download $wanted $runtime >"$dir/apt/download.log" 2>&1) ||
  { tail -20 "$dir/apt/download.log" >&2; die "apt-get download failed"; }
for deb in "$dir"/debs/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || die "$deb is not an arm64 package"
  dpkg-deb -R "$deb" "$dir/pkg/$name"
  [[ " $runtime " == *" $name "* ]] || dpkg-deb -x "$deb" "$dir/sysroot"
done
if [ ! -f "$dir/sysroot/usr/include/sndfile.h" ] || [ ! -e "$dir/sysroot/usr/lib/aarch64-linux-gnu/libsndfile.so" ]; then
  die "the unpacked packages hold no sndfile.h or libsndfile.so"
fi
echo "arm64 libsndfile in $dir/sysroot: $(cd "$dir/debs" && ls | sed 's/_arm64\.deb$//' | tr '\n' ' ')"
