# The CLAP packages' checks, sourced by tools/test-package.sh (its tmp, dist,
# version, PLATFORMS and helpers): each ostrilo-clap .deb's files, modes,
# owners and control fields; installed into a throw-away dpkg root, the own
# CLAP host passes on /usr/lib/clap/ostrilo.clap (the arm64 one under QEMU);
# each zip holds ostrilo.clap and INSTALL.txt naming the system's CLAP folder,
# and its module passes that system's table checks (the Windows x86-64 one,
# under Wine, the own host's checks too).

clap_expected_deb() {
  local d='drwxr-xr-x root/root' f='-rw-r--r-- root/root'
  printf '%s\n' "$d ./" "$d ./usr/" "$d ./usr/lib/" "$d ./usr/lib/clap/" "$f ./usr/lib/clap/ostrilo.clap" \
    "$d ./usr/share/" "$d ./usr/share/doc/" "$d ./usr/share/doc/ostrilo-clap/" \
    "$f ./usr/share/doc/ostrilo-clap/changelog.gz" "$f ./usr/share/doc/ostrilo-clap/copyright"
}

clap_expected_zip() {
  echo INSTALL.txt
  case $1 in
    macos) printf '%s\n' ostrilo.clap/ ostrilo.clap/Contents/ ostrilo.clap/Contents/Info.plist \
      ostrilo.clap/Contents/PkgInfo ostrilo.clap/Contents/MacOS/ ostrilo.clap/Contents/MacOS/ostrilo \
      ostrilo.clap/Contents/Resources/ ;;
    *) echo ostrilo.clap ;;
  esac
}

clap_install_hint() {
  case $1 in
    linux-*) echo '~/.clap/' ;;
    windows-*) echo 'C:\Program Files\Common Files\CLAP\' ;;
    macos) echo '~/Library/Audio/Plug-Ins/CLAP/' ;;
  esac
}

# clap_host_on MODULE [aarch64]: the own CLAP host's checks on MODULE.
clap_host_on() {
  local tree=$root/build runner=() out rc
  if [ "${2:-}" = aarch64 ]; then
    tree=$root/build-aarch64
    runner=("$(command -v qemu-aarch64-static || command -v qemu-aarch64)" -L /usr/aarch64-linux-gnu)
  fi
  out=$("${runner[@]}" "$tree/tests/clap/clap_host" "$1" 2>&1)
  rc=$?
  printf '%s\n' "$out" | grep -E '^(module|FAIL|[0-9]+ passed)' | sed 's/^/    /'
  [ $rc -eq 0 ]
}

clap_packages() {
  local ok=0 p deb arch got zip name field
  cmake --build "$root/build" -j"$jobs" --target clap_host >/dev/null 2>&1 &&
    cmake --build "$root/build-aarch64" -j"$jobs" --target clap_host >/dev/null 2>&1 ||
    { echo "FAIL the own CLAP host does not build"; return 1; }
  for p in "${PLATFORMS[@]}"; do
    platform_fields "$p"
    [ -n "$p_debarch" ] || continue
    arch=$p_debarch deb=$dist/ostrilo-clap_${version}_$arch.deb
    dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sed 's|/$||; s|\(^d.* .*\)|\1/|' >"$tmp/clap-listing"
    if diff <(clap_expected_deb) "$tmp/clap-listing" >"$tmp/clap-listing.diff"; then
      echo "ok   $(basename "$deb"): files, modes and owners"
    else
      sed 's/^/    /' "$tmp/clap-listing.diff"; echo "FAIL $(basename "$deb"): files, modes or owners"; ok=1
    fi
    for field in "Package=ostrilo-clap" "Version=$version" "Architecture=$arch" "Section=sound"; do
      got=$(dpkg-deb -f "$deb" "${field%%=*}")
      [ "$got" = "${field#*=}" ] || { echo "FAIL $(basename "$deb") ${field%%=*}: '$got'"; ok=1; }
    done
    got=$(dpkg-deb -f "$deb" Depends)
    [[ $got =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || { echo "FAIL $(basename "$deb") Depends: '$got', expected libc6 alone"; ok=1; }
    rm -rf "$tmp/clap-root-$arch" && empty_root "$tmp/clap-root-$arch" && dpkg_install "$tmp/clap-root-$arch" "$deb" || ok=1
    [ -z "$(build_paths "$tmp/clap-root-$arch/usr")" ] || { echo "FAIL build paths in $(basename "$deb")"; ok=1; }
  done
  clap_host_on "$tmp/clap-root-amd64/usr/lib/clap/ostrilo.clap" && echo "ok   the installed amd64 ostrilo.clap" ||
    { echo "FAIL the installed amd64 ostrilo.clap"; ok=1; }
  clap_host_on "$tmp/clap-root-arm64/usr/lib/clap/ostrilo.clap" aarch64 &&
    echo "ok   the installed arm64 ostrilo.clap under QEMU" || { echo "FAIL the installed arm64 ostrilo.clap"; ok=1; }

  rm -rf "$tmp/clap-zips"
  for p in "${PLATFORMS[@]}"; do
    platform_fields "$p"
    name=$p_name zip=$dist/ostrilo-clap-$version-$name.zip
    mkdir -p "$tmp/clap-zips/$name"
    unzip -q "$zip" -d "$tmp/clap-zips/$name" || { echo "FAIL $zip does not unpack"; ok=1; continue; }
    if ! diff <(clap_expected_zip "$name" | LC_ALL=C sort) <(unzip -Z1 "$zip" | LC_ALL=C sort) >"$tmp/clap-zip.diff"; then
      sed 's/^/    /' "$tmp/clap-zip.diff"; echo "FAIL $(basename "$zip"): entries"; ok=1; continue
    fi
    grep -q -F -- "$(clap_install_hint "$name")" "$tmp/clap-zips/$name/INSTALL.txt" ||
      { echo "FAIL $(basename "$zip"): INSTALL.txt says nothing of $(clap_install_hint "$name")"; ok=1; }
    [ -z "$(build_paths "$tmp/clap-zips/$name")" ] || { echo "FAIL $(basename "$zip"): build paths"; ok=1; }
    echo "ok   $(basename "$zip"): entries, INSTALL.txt"
  done
  cmp -s "$tmp/clap-zips/linux-x86_64/ostrilo.clap" "$tmp/clap-root-amd64/usr/lib/clap/ostrilo.clap" &&
    cmp -s "$tmp/clap-zips/linux-aarch64/ostrilo.clap" "$tmp/clap-root-arm64/usr/lib/clap/ostrilo.clap" ||
    { echo "FAIL the .debs' CLAP modules differ from the zips'"; ok=1; }

  # The packaged modules' tables.
  local z=$tmp/clap-zips w=$tmp/work-a
  EXPORTS=clap_entry bash "$root/tests/check_module.sh" "$z/linux-x86_64/ostrilo.clap" | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  EXPORTS=clap_entry NM=aarch64-linux-gnu-nm READELF=aarch64-linux-gnu-readelf \
    bash "$root/tests/check_module.sh" "$z/linux-aarch64/ostrilo.clap" | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  for name in windows-x86_64 windows-arm64; do
    # shellcheck disable=SC2046  # a list of object files
    WANT_EXPORTS=clap_entry WANT_KERNEL32= COM_IDS=0 bash "$root/tests/windows/check_windows_module.sh" \
      "$z/$name/ostrilo.clap" $(find "$w/$name/CMakeFiles/ostrilo_clap_objects.dir" "$w/$name/CMakeFiles/ostrilo_core.dir" "$w/$name/CMakeFiles/ostrilo_engine.dir" \
      -name '*.obj' | LC_ALL=C sort) | grep -v '^ok   .*\.obj:' | sed 's/^/    /'
    [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1
  done
  WANT_EXPORTS=_clap_entry WANT_IMPORTS="_calloc _free" bash "$root/tests/macos/check_macos_bundle.sh" \
    "$z/macos/ostrilo.clap" "$(sed -n 's/^OSTRILO_BUNDLE_IDENTIFIER:STRING=//p' "$w/macos/CMakeCache.txt").clap" \
    "x86_64=$w/macos/CMakeFiles/ostrilo_engine.dir/engine/engine.cpp.o" \
    "arm64=$w/macos/arm64/CMakeFiles/ostrilo_engine.dir/engine/engine.cpp.o" | sed 's/^/    /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || ok=1

  local clap_host clap_module clap_objects emulator processor
  . "$root/build-win/clap-host.sh" && start_wine || return 1
  run_wine "the zip's Windows x86-64 ostrilo.clap: own CLAP host under Wine" '^[1-9][0-9]* passed, 0 failed' \
    "$clap_host" "Z:$z/windows-x86_64/ostrilo.clap" || ok=1
  stop_wine
  return $ok
}
