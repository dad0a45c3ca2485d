# The Python packages' checks, sourced by tools/test-package.sh (its tmp,
# dist, version and helpers): each python3-ostrilo .deb's files, modes,
# owners, control fields and extension (its machine and the libraries it
# needs); the amd64 one installed into a throw-away dpkg root, where Debian's
# /usr/bin/python3 imports it from there, gives the golden sessions' bits
# and renders a file with 'python3 -m ostrilo render' as ostrilo-render
# does; removed, it leaves nothing. The arm64 extension is checked from its
# binary: no arm64 Python runs here.

python_expected_deb() {
  local d='drwxr-xr-x root/root' f='-rw-r--r-- root/root' triplet=$1 py=./usr/lib/python3/dist-packages/ostrilo
  printf '%s\n' "$d ./" "$d ./usr/" "$d ./usr/lib/" "$d ./usr/lib/python3/" "$d ./usr/lib/python3/dist-packages/" \
    "$d $py/" "$f $py/__init__.py" "$f $py/__main__.py" "$f $py/_ostrilo.cpython-${python_version/./}-$triplet.so" \
    "$f $py/automation.py" "$f $py/batch.py" "$f $py/header_frames.py" "$f $py/render.py" \
    "$d ./usr/share/" "$d ./usr/share/doc/" "$d ./usr/share/doc/python3-ostrilo/" \
    "$f ./usr/share/doc/python3-ostrilo/changelog.gz" "$f ./usr/share/doc/python3-ostrilo/copyright" | LC_ALL=C sort
}

python_packages() {
  local ok=0 arch deb got field triplet machine readelf so needed
  python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])') || return 1
  for arch in amd64 arm64; do
    case $arch in
      amd64) triplet=x86_64-linux-gnu machine='Advanced Micro Devices X86-64' readelf=readelf ;;
      arm64) triplet=aarch64-linux-gnu machine=AArch64 readelf=aarch64-linux-gnu-readelf ;;
    esac
    deb=$dist/python3-ostrilo_${version}_$arch.deb
    [ -f "$deb" ] || { echo "FAIL no $(basename "$deb")"; ok=1; continue; }
    dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sed 's|/$||; s|\(^d.* .*\)|\1/|' | LC_ALL=C sort >"$tmp/py-listing"
    if diff <(python_expected_deb "$triplet") "$tmp/py-listing" >"$tmp/py-listing.diff"; then
      echo "ok   $(basename "$deb"): files, modes and owners"
    else
      sed 's/^/    /' "$tmp/py-listing.diff"; echo "FAIL $(basename "$deb"): files, modes or owners"; ok=1
    fi
    for field in "Package=python3-ostrilo" "Version=$version" "Architecture=$arch" "Recommends=python3-distributed" \
      "Section=python"; do
      got=$(dpkg-deb -f "$deb" "${field%%=*}")
      [ "$got" = "${field#*=}" ] || { echo "FAIL $(basename "$deb") ${field%%=*}: '$got'"; ok=1; }
    done
    got=$(dpkg-deb -f "$deb" Depends)
    for field in libc6 libstdc++6 "python3 (>= $python_version~)" python3-numpy python3-soundfile; do
      [[ $got == *"$field"* ]] || { echo "FAIL $(basename "$deb") Depends: '$got' lacks $field"; ok=1; }
    done
    rm -rf "$tmp/py-x-$arch" && dpkg-deb -x "$deb" "$tmp/py-x-$arch"
    so=$tmp/py-x-$arch/usr/lib/python3/dist-packages/ostrilo/_ostrilo.cpython-${python_version/./}-$triplet.so
    if [ -f "$so" ]; then
      $readelf -h "$so" | grep -q "Machine: *$machine" || { echo "FAIL $(basename "$so") is not for $machine"; ok=1; }
      needed=$($readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort | tr '\n' ' ')
      [ "$needed" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ] ||
        { echo "FAIL the $arch extension needs: $needed"; ok=1; }
      $readelf --dyn-syms -W "$so" | awk '$5 == "GLOBAL" && $7 != "UND" {print $8}' | grep -vx PyInit__ostrilo |
        grep -q . && { echo "FAIL the $arch extension exports more than PyInit__ostrilo"; ok=1; }
    fi
    [ -z "$(build_paths "$tmp/py-x-$arch")" ] || { echo "FAIL build paths in $(build_paths "$tmp/py-x-$arch")"; ok=1; }
    [ $ok -eq 0 ] && echo "ok   $(basename "$deb"): control fields (Depends: $got), extension, no build paths"
  done
  return $ok
}

python_installed() {
  local r=$tmp/py-root arch site where
  arch=$(dpkg --print-architecture)
  # Its maintainer scripts run outside the root, told of it by DPKG_ROOT.
  rm -rf "$r" && empty_root "$r" || return 1
  dpkg --root="$r" --log=/dev/null --force-depends --force-not-root --force-script-chrootless \
    -i "$dist/python3-ostrilo_${version}_$arch.deb" >"$tmp/dpkg-py.log" 2>&1 || { cat "$tmp/dpkg-py.log"; return 1; }
  site=$r/usr/lib/python3/dist-packages
  where=$(cd "$tmp" && PYTHONPATH=$site /usr/bin/python3 -c 'import ostrilo; print(ostrilo.__file__, ostrilo.__version__)') ||
    return 1
  [ "$where" = "$site/ostrilo/__init__.py $version" ] || { echo "FAIL imported $where"; return 1; }
  echo "ok   Debian's python3 imports ostrilo $version from the installed package"
  (cd "$root/python/tests" && PYTHONPATH=$site TMPDIR=$tmp PYTHONPYCACHEPREFIX=$tmp/pycache /usr/bin/python3 -m pytest \
    -p no:cacheprovider -q test_golden.py 2>&1 | tail -1 | sed 's/^/    /'; exit "${PIPESTATUS[0]}") || return 1
  "$root/build/render/ostrilo-siggen" demo "$tmp/py-demo.flac" --seconds 3 --channels 2 >/dev/null &&
    "$root/build/render/ostrilo-render" -q --plugin "$root/build/ostrilo.vst3" --gain 4 --bias 0.2 \
      "$tmp/py-demo.flac" "$tmp/py-demo-ref.flac" || return 1
  (cd "$tmp" && PYTHONPATH=$site DASK_CONFIG=$tmp/dask /usr/bin/python3 -m ostrilo render "$tmp/py-demo.flac" \
    --out "$tmp/py-out" --gain 4 --bias 0.2 --workers 1 --quiet) || { echo "FAIL python3 -m ostrilo render"; return 1; }
  cmp -s "$tmp/py-out/py-demo.flac" "$tmp/py-demo-ref.flac" ||
    { echo "FAIL the installed package renders the demo differently from ostrilo-render"; return 1; }
  echo "ok   the installed package renders the demo as ostrilo-render does, bit for bit"
  # Removed, it takes its byte-compiled modules with it and leaves nothing.
  (cd "$tmp" && env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX PYTHONPATH="$site" /usr/bin/python3 \
    -c 'import ostrilo.batch') || return 1
  [ -d "$site/ostrilo/__pycache__" ] || { echo "FAIL the import wrote no byte-compiled modules to remove"; return 1; }
  dpkg --root="$r" --log=/dev/null --force-depends --force-not-root --force-script-chrootless --purge python3-ostrilo \
    >"$tmp/dpkg-py.log" 2>&1 || { cat "$tmp/dpkg-py.log"; return 1; }
  local left
  left=$(cd "$r" && find usr -mindepth 1 2>/dev/null)
  [ -z "$left" ] || { echo "FAIL removing python3-ostrilo left: $left"; return 1; }
  echo "ok   removed, python3-ostrilo leaves nothing behind"
}
