# The systems that tools/package.sh builds and packages, and what a user is
# told about each. Sourced by tools/package.sh and tools/test-package.sh.
#
# One line a platform, fields separated by '|':
#   name | toolchain file | extra compile flags | extra link flags | build targets |
#   module inside Contents/ | other files from Contents/ | strip command for the module |
#   Debian architecture (empty: no .deb) | renderer package (yes or empty) | strip command for programs
# The first is the machine's own build: it writes moduleinfo.json for all.
# Linux builds get Debian's hardening (relro, bind now, fortified calls); the
# stack protector only on x86-64, since on aarch64 its guard lives in the
# dynamic loader, which the module would then have to link against.
PLATFORMS=(
  "linux-x86_64||-fstack-protector-strong -D_FORTIFY_SOURCE=2 -fcf-protection|-Wl,-z,relro -Wl,-z,now|ostrilo ostrilo_moduleinfo ostrilo-render|x86_64-linux/ostrilo.so||strip --strip-unneeded --remove-section=.comment|amd64|yes|strip --remove-section=.comment"
  "windows-x86_64|cmake/toolchain-mingw64.cmake||-Wl,--no-insert-timestamp|ostrilo|x86_64-win/ostrilo.vst3||||"
  "windows-arm64|cmake/toolchain-zig-windows-arm64.cmake|-g0||ostrilo|arm64-win/ostrilo.vst3||pe_clear_timestamp|||"
  "linux-aarch64|cmake/toolchain-aarch64-linux.cmake|-D_FORTIFY_SOURCE=2|-Wl,-z,relro -Wl,-z,now|ostrilo ostrilo-render|aarch64-linux/ostrilo.so||aarch64-linux-gnu-strip --strip-unneeded --remove-section=.comment|arm64|yes|aarch64-linux-gnu-strip --remove-section=.comment"
  "macos|cmake/toolchain-zig-macos.cmake|-g0||ostrilo_universal|MacOS/ostrilo|Info.plist PkgInfo||||"
)

# pe_clear_timestamp DLL: zig's linker stamps the link time into the COFF
# header and takes no option against it; 0 is what mingw's
# --no-insert-timestamp writes. The DLL carries no checksum to redo.
pe_clear_timestamp() {
  local f=$1 pe
  pe=$(od -An -tu4 -j60 -N4 "$f" | tr -d ' ')
  [ "$(od -An -c -j"$pe" -N4 "$f" | tr -d ' ')" = 'PE\0\0' ] || { echo "$f: not a PE file" >&2; return 1; }
  printf '\0\0\0\0' | dd of="$f" bs=1 seek=$((pe + 8)) conv=notrunc status=none
}

# platform_fields LINE: sets p_name, p_toolchain, ... from one line above.
platform_fields() {
  IFS='|' read -r p_name p_toolchain p_cflags p_ldflags p_targets p_module p_extra p_strip \
    p_debarch p_render p_strip_exe <<<"$1"
}

# Where a foreign architecture's C library lies (Debian's cross packages).
cross_libdir() {
  case $1 in
    arm64) echo /usr/aarch64-linux-gnu/lib ;;
    *) return 1 ;;
  esac
}

# install_text PLATFORM: the INSTALL.txt that goes into that zip.
install_text() {
  local linux windows macos
  linux='Linux: copy the ostrilo.vst3 folder into ~/.vst3/ (for you alone) or
/usr/local/lib/vst3/ (for every user), then let the host rescan its plug-ins.
On Debian and Ubuntu the ostrilo-vst3 .deb package installs it in
/usr/lib/vst3/ instead.'
  windows='Windows: copy the ostrilo.vst3 folder into
C:\Program Files\Common Files\VST3\
then let the host rescan its plug-ins.'
  macos='macOS: copy the ostrilo.vst3 folder into /Library/Audio/Plug-Ins/VST3/
(for every user) or ~/Library/Audio/Plug-Ins/VST3/ (for you alone). The
bundle is not signed: a copy downloaded with a web browser carries the
quarantine attribute, which makes hosts refuse it. Remove it once with
  xattr -dr com.apple.quarantine ~/Library/Audio/Plug-Ins/VST3/ostrilo.vst3
(or the /Library path), then let the host rescan its plug-ins.'
  echo "ostrilo $version, VST 3 plug-in: a mono hard clipper with Gain and Bias."
  echo
  case $1 in
    linux-*) echo "$linux" ;;
    windows-*) echo "$windows" ;;
    macos*) echo "$macos" ;;
    all)
      echo "This ostrilo.vst3 holds the module for every supported system; copy the"
      echo "whole folder, whatever the system."
      echo
      printf '%s\n\n%s\n\n%s\n' "$windows" "$macos" "$linux" ;;
  esac
  echo
  echo "Keep the folder whole: the host looks for the module inside it."
}
