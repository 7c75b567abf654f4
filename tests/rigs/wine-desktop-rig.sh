#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Windows programs with a desktop: an X server with a tray host (x-rig.sh) and a private wine
# prefix whose server and services (explorer, which docks the programs' notification-area icons
# in the X tray) run on that display.
#
#   wine-desktop-rig.sh start DIR   starts both; writes DIR/env (DISPLAY, WINEPREFIX, WINEDEBUG,
#                                   WINEDLLOVERRIDES, WINEPATH) for the tests to source
#   wine-desktop-rig.sh stop DIR    ends every program of the prefix, its server and the X rig
#
# The prefix (DIR/wine/prefix) is made once and kept; it is not the console tests' prefix
# (wine-rig.sh), whose services run without a display.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
  start | stop) ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
mkdir -p "$2"
dir=$(cd "$2" && pwd)
. "$here/wait-for.sh"
. "$here/wine-env.sh" "$dir/wine"
if [ "$1" = stop ]; then
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  "$here/x-rig.sh" stop "$dir/x"
  exit 0
fi
"$here/x-rig.sh" start "$dir/x"
# shellcheck disable=SC1091
. "$dir/x/env"
export DISPLAY
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wine_prefix_made
wine_server_start -p
wait_for 30 wine cmd /c exit || { echo "the wineserver did not come up" >&2; exit 1; }
cat >"$dir/env" <<END
DISPLAY=$DISPLAY
WINEPREFIX=$WINEPREFIX
WINEDEBUG=$WINEDEBUG
WINEDLLOVERRIDES="$WINEDLLOVERRIDES"
WINEPATH=
END
