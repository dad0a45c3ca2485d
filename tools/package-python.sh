# The Python package, sourced by tools/package.sh once the CLAP packages are
# written, built in the same Linux trees with the same flags:
#   python3-ostrilo_VERSION_ARCH.deb   ostrilo in /usr/lib/python3/dist-packages (amd64, arm64)
# The arm64 extension is compiled against Debian's arm64 Python headers
# (libpython3.X-dev, unpacked beside the arm64 libsndfile by
# tools/arm64-sndfile.sh). Uses package.sh's work, out, stage, version,
# python_version, arm64_sndfile and its helpers.

step "Python packages"
py_tag=cpython-${python_version/./}
for py_platform in linux-x86_64 linux-aarch64; do
  case $py_platform in
    linux-x86_64) py_arch=amd64 py_triplet=x86_64-linux-gnu py_strip="strip --strip-unneeded --remove-section=.comment" ;;
    linux-aarch64) py_arch=arm64 py_triplet=aarch64-linux-gnu
      py_strip="aarch64-linux-gnu-strip --strip-unneeded --remove-section=.comment"
      py_include=$arm64_sndfile/sysroot/usr/include
      [ -f "$py_include/python$python_version/Python.h" ] ||
        die "no arm64 Python headers in $py_include (libpython$python_version-dev)"
      cmake -S "$root" -B "$work/$py_platform" "-DOSTRILO_PYTHON_INCLUDE_DIRS=$py_include/python$python_version;$py_include" \
        "-DOSTRILO_PYTHON_SUFFIX=.$py_tag-$py_triplet.so" >>"$work/$py_platform/configure.log" 2>&1 ||
        die "configure failed: the Python package in $py_platform" ;;
  esac
  cmake --build "$work/$py_platform" -j"$jobs" --target ostrilo_python >"$work/$py_platform/build-python.log" 2>&1 ||
    { grep -E 'error|Error' "$work/$py_platform/build-python.log" | head -30; die "Python build failed: $py_platform"; }
  built=$work/$py_platform/python/ostrilo
  extension=_ostrilo.$py_tag-$py_triplet.so
  [ -f "$built/$extension" ] || die "$py_platform: no $extension in $built"
  d=$stage/deb-python-$py_arch
  pkgdir=$d/usr/lib/python3/dist-packages/ostrilo
  mkdir -p "$pkgdir"
  cp "$built"/*.py "$built/$extension" "$pkgdir/"
  $py_strip "$pkgdir/$extension" || die "$py_platform: stripping the Python extension failed"
  mkdir -p "$d/DEBIAN"
  cp "$root/tools/debian/python3-ostrilo.postinst" "$d/DEBIAN/postinst"
  cp "$root/tools/debian/python3-ostrilo.prerm" "$d/DEBIAN/prerm"
  depends=$(shlibs "$py_arch" "$pkgdir/$extension") && [ -n "$depends" ] ||
    die "dpkg-shlibdeps found no Depends for the $py_arch Python extension"
  next_minor=${python_version%.*}.$((${python_version#*.} + 1))
  make_deb "$d" python3-ostrilo "$py_arch" \
    "$depends, python3 (>= $python_version~), python3 (<< $next_minor), python3-numpy, python3-soundfile" \
    "ostrilo hard clipper for Python: numpy arrays and batch rendering" \
    "The ostrilo hard clipper as a Python module: ostrilo.process() runs a numpy array through the plug-in's engine with Gain, Bias and automation, ostrilo.Clipper streams blocks, and the output has the same bits as the VST 3 plug-in under ostrilo-render. 'python3 -m ostrilo render' renders many audio files in their own formats on a Dask cluster (python3-distributed), local or remote." \
    "Recommends: python3-distributed
Section: python"
done
