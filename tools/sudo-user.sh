# Sourced by tools/demo.sh and tools/test-all.sh. Started through sudo, only
# the Debian packages are installed as root; the script then runs again as the
# user who called sudo, so that build trees, out/ and ~/.vst3 are theirs and a
# later run without sudo can use them. Started as root without sudo (a
# container, CI), everything stays root's. Expects $root (the repository).

# True when root only through sudo, for a user who owns this clone.
invoked_by_sudo() {
  [ "$(id -u)" -eq 0 ] || return 1
  [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] || return 1
  local uid
  uid=$(id -u "$SUDO_USER" 2>/dev/null) || return 1
  [ "$(stat -c %u "$root")" = "$uid" ]
}

# as_sudo_user SCRIPT [ARG...]: gives back to the user what earlier runs as
# root left in the clone, then runs SCRIPT as that user, with their HOME, and
# exits with its status.
as_sudo_user() {
  local user=$SUDO_USER home d
  home=$(getent passwd "$user" | cut -d: -f6)
  for d in "$root"/build* "$root"/out "$root"/dist; do
    if [ -e "$d" ] && [ "$(stat -c %u "$d")" -eq 0 ]; then
      chown -R "$user:" "$d" && echo "(gave ${d#"$root"/} back to $user: an earlier run as root had made it root's)"
    fi
  done
  echo "==> Going on as $user: only the packages needed root"
  if command -v runuser >/dev/null 2>&1; then
    exec runuser -u "$user" -- env HOME="$home" bash "$@"
  fi
  exec sudo -u "$user" -H -- bash "$@"
}
