#!/usr/bin/env bash
# tools/sudo-user.sh as demo.sh and test-all.sh use it: through sudo, the
# package step runs as root and the rest as the user who called sudo, who gets
# back what an earlier run as root left in the clone; as root without sudo, or
# in a clone that is root's, everything stays root's. Needs root and the user
# 'nobody'; skipped (77) otherwise.
# Usage: sudo_user_test.sh PATH/TO/tools/sudo-user.sh
set -uo pipefail
helper=$1
if [ "$(id -u)" -ne 0 ] || ! id -u nobody >/dev/null 2>&1 || ! command -v runuser >/dev/null 2>&1; then
  echo "skipped: needs root, the user nobody and runuser"
  exit 77
fi
nobody=$(id -u nobody)
nobody_home=$(getent passwd nobody | cut -d: -f6)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
status=0

# check NAME CLONE_OWNER SUDO_USER EXPECTED_OUTPUT
check() {
  local name=$1 owner=$2 user=$3 want=$4 clone=$tmp/$1
  mkdir -p "$clone/tools" "$clone/build"
  cp "$helper" "$clone/tools/sudo-user.sh"
  cat >"$clone/tools/probe.sh" <<'PROBE'
#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. tools/sudo-user.sh
if invoked_by_sudo; then
  echo "packages as $(id -u)"
  as_sudo_user "$root/tools/probe.sh" "$@"
fi
touch build/written
echo "rest as $(id -u) home=$HOME args=$#:$*"
PROBE
  echo "left by an earlier run as root" >"$clone/build/old"
  chown -R "$owner" "$clone"
  chown -R 0 "$clone/build"
  local got
  got=$(cd / && env ${user:+SUDO_USER=$user} bash "$clone/tools/probe.sh" one "two words" 2>&1 | grep -v '^==>\|^(gave')
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: got"
    echo "$got"
    echo "expected"
    echo "$want"
    status=1
  else
    echo "ok $name"
  fi
}

check through_sudo nobody nobody "packages as 0
rest as $nobody home=$nobody_home args=2:one two words"
[ "$(stat -c %u "$tmp/through_sudo/build/old")" = "$nobody" ] ||
  { echo "FAIL through_sudo: build/ left as root's"; status=1; }
check as_root_without_sudo nobody "" "rest as 0 home=$HOME args=2:one two words"
check clone_of_root 0 nobody "rest as 0 home=$HOME args=2:one two words"
exit $status
