# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced with the rig's folder as argument: the environment of the private wine prefix, and
# wine_prefix_ready, which makes the prefix once (several callers at a time wait for the first).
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

wine_prefix_ready() {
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
  # Kept for a minute after its last program: a run of tests is one server. The prefix's
  # services start with the first program and live as long as the server: a new server gets them
  # here, away from the output of a test (or of the listing of its tests), which they would
  # otherwise hold open until the server ends.
  local socket
  socket=/tmp/.wine-$(id -u)/$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))/socket
  if [ -S "$socket" ]; then
    wineserver -p60 >/dev/null 2>&1 || true
  else
    wineserver -p60 >/dev/null 2>&1 || true
    wineboot >/dev/null 2>&1 </dev/null || true
  fi
}
