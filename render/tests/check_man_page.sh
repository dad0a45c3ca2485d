#!/usr/bin/env bash
# A program's --help and its man page must describe the same options: the
# same names with the same arguments, the same numbers (ranges, defaults) in
# each description, and the same exit statuses.
# Usage: check_man_page.sh MANPAGE PROGRAM
set -u
man=$1 prog=$2
help=$("$prog" --help) || { echo "FAIL $prog --help exits non-zero"; exit 1; }

# The numbers that stand as words in a text: 0.1, -2.5, 512.
numbers() { grep -oE -- '(^|[ (])-?[0-9]+(\.[0-9]+)?([ ,;.)]|$)' | grep -oE -- '-?[0-9]+(\.[0-9]+)?' | sort -u | tr '\n' ' '; }

# "NAMES ARG|DESCRIPTION" per option of the --help text's Options block.
help_options() {
  awk '
    /^Options:/ { on = 1; next }
    on && /^$/ { exit }
    on && /^  -/ {
      if (cur != "") print cur "|" desc
      line = $0; sub(/^  /, "", line)
      match(line, /^(-[a-z], )?--?[a-z][a-z-]*( [A-Z]+)?/)
      cur = substr(line, 1, RLENGTH); desc = substr(line, RLENGTH + 1); next
    }
    on { desc = desc " " $0 }
    END { if (cur != "") print cur "|" desc }' <<<"$help"
}

# The same from the man page's OPTIONS section, roff taken away.
man_options() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e "s/\\\\(aq/'/g" "$man" | awk '
    /^\.SH/ { if (cur != "") print cur "|" desc; cur = ""; on = ($2 == "OPTIONS"); next }
    !on { next }
    /^\.TP/ {
      if (cur != "") print cur "|" desc
      getline; line = $0
      sub(/^\.(BI|BR|B) /, "", line); gsub(/"/, "", line); gsub(/ +/, " ", line); sub(/ ,/, ",", line)
      sub(/ +$/, "", line)
      cur = line; desc = ""; next
    }
    /^\./ { next }
    { desc = desc " " $0 }
    END { if (cur != "") print cur "|" desc }'
}

status=0
h=$(help_options) m=$(man_options)
if ! diff <(cut -d'|' -f1 <<<"$h" | sort) <(cut -d'|' -f1 <<<"$m" | sort) >/dev/null; then
  echo "FAIL the options differ (< --help, > man page):"
  diff <(cut -d'|' -f1 <<<"$h" | sort) <(cut -d'|' -f1 <<<"$m" | sort)
  status=1
fi
while IFS='|' read -r name desc; do
  mine=$(numbers <<<"$desc")
  theirs=$(awk -v n="$name" 'index($0, n "|") == 1 { print substr($0, length(n) + 2) }' <<<"$m" | numbers)
  if [ "$mine" != "$theirs" ]; then
    echo "FAIL $name: --help gives the numbers [$mine], the man page [$theirs]"
    status=1
  fi
done <<<"$h"
help_exit=$(sed -n '/^Exit status:/,$p' <<<"$help" | numbers)
man_exit=$(sed -e 's/\\-/-/g' "$man" | sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' | numbers)
if [ "$help_exit" != "$man_exit" ]; then
  echo "FAIL exit statuses: --help [$help_exit], the man page [$man_exit]"
  status=1
fi
[ $status -eq 0 ] && echo "ok   $(basename "$man") and $(basename "$prog") --help: $(wc -l <<<"$h") options, exit statuses $help_exit"
exit $status
