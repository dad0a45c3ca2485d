#!/usr/bin/env bash
# The Windows module holds its two class IDs in COM byte order (first word
# and both halves of the second little-endian) and not in the big-endian
# order of the other platforms: what a Windows host compares with.
#   check_com_ids.sh MODULE
set -uo pipefail
module=$1
hex=$(od -An -tx1 -v "$module" | tr -d ' \n')
status=0
# name, COM bytes, big-endian bytes
for row in "component 51612CA3 5F5744B1 BAADB76ADC81BA96" "controller 44260072 5F304E6A 9D07783B04446E48"; do
  read -r name l1 l2 rest <<<"$row"
  com=$(printf '%s' "${l1:6:2}${l1:4:2}${l1:2:2}${l1:0:2}${l2:2:2}${l2:0:2}${l2:6:2}${l2:4:2}$rest" | tr 'A-F' 'a-f')
  big=$(printf '%s' "$l1$l2$rest" | tr 'A-F' 'a-f')
  if grep -q "$com" <<<"$hex" && ! grep -q "$big" <<<"$hex"; then
    echo "ok   $name class ID in COM byte order ($com)"
  else
    echo "FAIL $name class ID: COM order $com $(grep -q "$com" <<<"$hex" && echo present || echo missing), big-endian $big $(grep -q "$big" <<<"$hex" && echo present || echo absent)"
    status=1
  fi
done
exit $status
