# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced with the rig's folder as argument: the environment of the private wine prefix, and
# wine_prefix_ready, which makes the prefix once (several callers at a time wait for the first).
# A wineserver that wine starts by itself ends a few seconds after its last program; the rig's
# (wine-rig.sh start) stays until the rig stops.
mkdir -p "$1"
rig_dir=$(cd "$1" && pwd)
export WINEPREFIX="$rig_dir/prefix"
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine: wine would offer to download them when it makes the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs only: wine needs no display, and must not find a developer's desktop.
unset DISPLAY WAYLAND_DISPLAY
# A Windows program finds a program or DLL of its own folder; nothing else is on its path.
export WINEPATH=

wine_prefix_made() {
  if [ ! -f "$WINEPREFIX/.made" ]; then
    (
      flock 9
      if [ ! -f "$WINEPREFIX/.made" ]; then
        rm -rf "$WINEPREFIX"
        wineboot --init >"$rig_dir/wineboot.log" 2>&1 ||
          { echo "wineboot failed; see $rig_dir/wineboot.log" >&2; exit 1; }
        touch "$WINEPREFIX/.made"
      fi
    ) 9>"$rig_dir/prefix.lock"
  fi
}

# Whether a wineserver of the prefix runs.
wine_server_running() {
  local socket
  socket=/tmp/.wine-$(id -u)/$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))/socket
  [ -S "$socket" ]
}

# Starts a wineserver for the prefix with the given options, and the prefix's services.
wine_server_start() {
  wineserver "$@" >/dev/null 2>&1 </dev/null &
  wineboot >/dev/null 2>&1 </dev/null || true
}

wine_prefix_ready() {
  wine_prefix_made
  # A program started with no server for the prefix would start one, and the prefix's services
  # with it, which live as long as the server and hold that program's output (a test's, or the
  # listing of its tests) open until it ends. The server and the services start here instead,
  # away from any output, and the server stays a minute after its last program.
  wine_server_running || wine_server_start -p60
}
