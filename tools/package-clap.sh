# The CLAP plug-in's packages, sourced by tools/package.sh once the VST 3
# packages are written, in the same build trees with the same flags:
#   ostrilo-clap_VERSION_ARCH.deb         the plug-ins (mono and stereo) in /usr/lib/clap/ostrilo.clap
#   ostrilo-clap-VERSION-PLATFORM.zip     ostrilo.clap for one system, with INSTALL.txt
# Uses package.sh's work, out, stage, version and its helpers.

# clap_fields PLATFORM: c_target, the build target, and c_module, the module
# file inside the tree's ostrilo.clap (the file itself, or inside the macOS bundle).
clap_fields() {
  case $1 in
    macos) c_target=ostrilo_clap_universal c_module=Contents/MacOS/ostrilo ;;
    *) c_target=ostrilo_clap c_module= ;;
  esac
}

# clap_install_text PLATFORM: the INSTALL.txt of that zip.
clap_install_text() {
  echo "ostrilo $version, CLAP plug-ins: a hard clipper with Gain and Bias, in two forms."
  echo "'Sandvane hard clipper example' is mono: put it on mono tracks."
  echo "'Sandvane hard clipper example (stereo)' clips both channels of a stereo"
  echo "track alike, each as the mono one would: put it on stereo tracks."
  echo
  case $1 in
    linux-*) cat <<'TEXT' ;;
Linux: copy ostrilo.clap into ~/.clap/ (for you alone) or /usr/local/lib/clap/
(for every user), then let the host rescan its plug-ins. On Debian and Ubuntu
the ostrilo-clap .deb package installs it in /usr/lib/clap/ instead.
TEXT
    windows-*) cat <<'TEXT' ;;
Windows: copy ostrilo.clap into
C:\Program Files\Common Files\CLAP\
then let the host rescan its plug-ins.
TEXT
    macos) cat <<'TEXT' ;;
macOS: copy the ostrilo.clap bundle into ~/Library/Audio/Plug-Ins/CLAP/ (for
you alone) or /Library/Audio/Plug-Ins/CLAP/ (for every user). The bundle is
not signed: a copy downloaded with a web browser carries the quarantine
attribute, which makes hosts refuse it. Remove it once with
  xattr -dr com.apple.quarantine ~/Library/Audio/Plug-Ins/CLAP/ostrilo.clap
(or the /Library path), then let the host rescan its plug-ins.
TEXT
  esac
}

step "CLAP modules"
for p in "${PLATFORMS[@]}"; do
  platform_fields "$p"
  clap_fields "$p_name"
  cmake --build "$work/$p_name" -j"$jobs" --target "$c_target" >"$work/$p_name/build-clap.log" 2>&1 ||
    { grep -E 'error|Error' "$work/$p_name/build-clap.log" | head -30; die "CLAP build failed: $p_name"; }
  dst=$stage/clap-$p_name
  mkdir -p "$dst"
  cp -r "$work/$p_name/ostrilo.clap" "$dst/"
  module=$dst/ostrilo.clap${c_module:+/$c_module}
  [ -f "$module" ] || die "$p_name: no CLAP module at $module"
  if [ -n "$p_strip" ]; then $p_strip "$module" || die "$p_name: $p_strip failed on the CLAP module"; fi
  clap_install_text "$p_name" >"$dst/INSTALL.txt"
  case $p_name in windows-*) sed -i 's/$/\r/' "$dst/INSTALL.txt" ;; esac
  zip_dir "$out/ostrilo-clap-$version-$p_name.zip" "$dst"
done

step "CLAP Debian packages"
for p in "${PLATFORMS[@]}"; do
  platform_fields "$p"
  [ -n "$p_debarch" ] || continue
  d=$stage/deb-clap-$p_debarch
  mkdir -p "$d/usr/lib/clap"
  cp "$stage/clap-$p_name/ostrilo.clap" "$d/usr/lib/clap/ostrilo.clap"
  depends=$(shlibs "$p_debarch" "$d/usr/lib/clap/ostrilo.clap") && [ -n "$depends" ] ||
    die "dpkg-shlibdeps found no Depends for the $p_debarch CLAP module"
  make_deb "$d" ostrilo-clap "$p_debarch" "$depends" \
    "ostrilo CLAP plug-ins: mono and stereo hard clipper with gain and bias" \
    "ostrilo is a CLAP audio effect, a hard clipper, in two plug-ins: one mono, one stereo (\"(stereo)\" after its name) that clips both channels alike. It drives the input into the clipper with Gain, shifts it with Bias for asymmetric clipping, removes the offset that the bias leaves and compensates the gain at the output. The clipping runs at twice the host's sample rate and is antialiased; Gain and Bias glide to new values, and automation takes effect at its own sample. Any CLAP host finds it in /usr/lib/clap."
done
