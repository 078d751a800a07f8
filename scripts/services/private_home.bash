# Sourced by scripts/test and the checks that start programs of the desktop (openbox, the player):
# tunelet_private_home DIR points HOME and the XDG folders at new folders in DIR, so that what runs
# next reads none of the user's settings (an openbox rc.xml, a pulse client.conf) and writes nothing
# into the user's home (openbox's log, libpulse's cookie). Removing DIR removes all it wrote.
# shellcheck shell=bash
tunelet_private_home() {
  mkdir -p "$1/home" "$1/config" "$1/cache" "$1/data" "$1/state" "$1/runtime"
  chmod 700 "$1/runtime"
  export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache XDG_DATA_HOME=$1/data \
    XDG_STATE_HOME=$1/state XDG_RUNTIME_DIR=$1/runtime
  # The system's folders only, as on a fresh account.
  unset XDG_CONFIG_DIRS XDG_DATA_DIRS
}
