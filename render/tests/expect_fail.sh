#!/usr/bin/env bash
# Runs a command that must fail cleanly: expected exit code, a message that
# matches the pattern, no crash (a signal shows as a code above 128), and no
# output file left behind.
# Usage: expect_fail.sh CODE PATTERN MUST_NOT_EXIST|- COMMAND [ARG...]
set -u
code=$1 pattern=$2 absent=$3
shift 3
[ "$absent" != "-" ] && rm -f "$absent"
out=$("$@" 2>&1 </dev/null)
got=$?
status=0
if [ "$got" -ne "$code" ]; then
  echo "FAIL: exit code $got, expected $code"
  status=1
fi
if ! grep -Eq -- "$pattern" <<<"$out"; then
  echo "FAIL: the output does not match: $pattern"
  status=1
fi
if [ "$absent" != "-" ]; then
  if [ -e "$absent" ] || compgen -G "$absent.partial-*" >/dev/null; then
    echo "FAIL: $absent (or a partial file) was left behind"
    status=1
  fi
fi
echo "--- output of: $*"
echo "$out"
exit $status
