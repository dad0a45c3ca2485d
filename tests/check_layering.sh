#!/usr/bin/env bash
# The module's folders include only what their layer may use:
#   abi/      nothing of ours (the ABI layer)
#   dsp/      dsp/
#   engine/   dsp/
#   data/     nothing of ours (no format's types: each format builds its records)
#   core/     data/, engine/
#   vst3/     abi/, core/, data/, engine/denormal_guard.h
#   lv2/, clap/   core/, data/, engine/denormal_guard.h
#   web/      core/, data/, engine/denormal_guard.h (its module's sources,
#             web/wasm/; its tests are tests)
#   python/   core/, data/, engine/denormal_guard.h (the extension's binding)
#   host/     nothing of ours but the SDK's interface headers: the host layer
#             knows a module only through what it exports; its loader
#             (host/library.h), which the test hosts of every format use,
#             not even those
# The formats reach the engine through core/ (whose header embeds the
# Engine); of engine/ they name only the processor's denormal mode for a
# call, engine/denormal_guard.h.
# A folder may always include its own files. "Include" means a direct
# #include: a format sees the dsp/ records only through engine/engine.h,
# which embeds them in the Engine, and may not name a dsp/ header itself.
# The formats stand side by side and never include one another; only the
# VST 3 objects speak the VST 3 ABI. Within vst3/ the controller and the
# parameter text stay apart from the component: they include neither core/,
# engine/ nor vst3/plugin*.h, so the controller carries no engine.
# Nothing in the module includes tests/, tools/, bench/ or the SDK's headers,
# and every quoted include must be a file of the tree. Each wrong include is
# reported as FILE:LINE and makes the check fail.
#   check_layering.sh [ROOT]   (default: the repository this script is in)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
root=$(cd "$root" && pwd) || exit 2

allowed() { # the folders that folder $1 may include besides itself
  case $1 in
    abi) echo "" ;;
    dsp) echo "" ;;
    engine) echo "dsp" ;;
    data) echo "" ;;
    core) echo "data engine" ;;
    vst3) echo "abi core data engine" ;;
    lv2 | clap | web | python) echo "core data engine" ;;
    host) echo "" ;;
  esac
}
layers="abi data dsp engine core vst3 lv2 clap web python"
checked="$layers host"
ours="$layers host render tests tools bench"

dirs=()
for l in $checked; do
  d=$root/$l
  [ "$l" = web ] && d=$root/web/wasm # the page's engine; the rest is the page and its tests
  [ -d "$d" ] && dirs+=("$d")
done
failures=0
files=0
violation() { echo "$1: $2"; failures=$((failures + 1)); }

while IFS= read -r -d '' file; do
  files=$((files + 1))
  rel=${file#"$root"/}
  layer=${rel%%/*}
  dir=$(dirname "$file")
  while IFS= read -r hit; do
    line=${hit%%:*}
    text=${hit#*:}
    # The include's path and its form: "quoted" or <angled>.
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      path=${BASH_REMATCH[1]}
      quoted=1
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      path=${BASH_REMATCH[1]}
      quoted=0
    else
      violation "$rel:$line" "an include this check cannot read: $text"
      continue
    fi
    case $path in
      pluginterfaces/*)
        if [ "$rel" = host/library.h ]; then
          violation "$rel:$line" "the loader serves every format and includes no format's headers: $path"
          continue
        fi
        [ "$layer" = host ] && continue
        violation "$rel:$line" "$layer/ includes the SDK's $path (the module has its own ABI layer)"
        continue ;;
      public.sdk/* | base/source/*)
        violation "$rel:$line" "$layer/ includes the SDK's $path (the module has its own ABI layer)"
        continue ;;
    esac
    # Where it points: a quoted include beside the including file first (as
    # the compiler looks), then from the root; an angled one is ours when it
    # starts with one of our folders, else a system header.
    if [ "$quoted" = 1 ] && [ -f "$dir/$path" ]; then
      target=$(realpath -m --relative-to="$root" "$dir/$path")
    elif [ "$quoted" = 1 ] || [[ " $ours " == *" ${path%%/*} "* ]]; then
      target=$(realpath -m --relative-to="$root" "$root/$path")
      if [ ! -f "$root/$target" ]; then
        violation "$rel:$line" "$layer/ includes $path, which is no file of the tree"
        continue
      fi
    else
      continue
    fi
    if [[ $target == ../* ]]; then
      violation "$rel:$line" "$layer/ includes $path, outside the tree"
      continue
    fi
    to=${target%%/*}
    case $rel in
      vst3/controller*)
        case $target in
          core/* | engine/* | vst3/plugin*)
            violation "$rel:$line" "the controller may not include the component or the engine: $target"
            continue ;;
        esac ;;
    esac
    case $layer in
      vst3 | lv2 | clap | web | python)
        if [[ $target == engine/* && $target != engine/denormal_guard.h ]]; then
          violation "$rel:$line" "$layer/ reaches the engine through core/, not $target"
          continue
        fi ;;
    esac
    [ "$to" = "$layer" ] && continue
    may=$(allowed "$layer")
    case " $may " in
      *" $to "*) continue ;;
    esac
    list=
    for f in $may; do list+="$f/, "; done
    violation "$rel:$line" "$layer/ may include only ${list:+${list%, } and }its own files, not $target"
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find "${dirs[@]}" -path '*/node_modules' -prune -o -type f \
           \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.inc' \) -print0 2>/dev/null | sort -z)

if [ "$files" -eq 0 ]; then
  echo "no module sources under $root"
  exit 1
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures wrong include(s) in $files files"
  exit 1
fi
echo "layering: $files files, every include within its layer"
