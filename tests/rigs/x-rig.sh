#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real X server with a system tray host, for tests that use the program like a person.
#
#   x-rig.sh start STATE_DIR   starts Xvfb (on a free display) and trayer; writes STATE_DIR/env
#                              (DISPLAY=...) and waits until the tray is ready
#   x-rig.sh stop STATE_DIR    stops both
set -euo pipefail

cmd=${1:-}; state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: x-rig.sh start|stop STATE_DIR" >&2; exit 2; }

. "$(dirname "$0")/wait-for.sh"

stop_rig() {
  for name in trayer xvfb; do
    if [ -f "$state/$name.pid" ]; then
      kill "$(cat "$state/$name.pid")" 2>/dev/null || true
      rm -f "$state/$name.pid"
    fi
  done
}

case "$cmd" in
  start)
    for tool in Xvfb trayer xdotool xwininfo; do
      command -v "$tool" >/dev/null || { echo "x-rig: $tool is not installed" >&2; exit 1; }
    done
    mkdir -p "$state"
    stop_rig
    rm -f "$state/display"
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$state/display" \
      >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    wait_for 15 test -s "$state/display" || { echo "x-rig: Xvfb did not start" >&2; stop_rig; exit 1; }
    export DISPLAY=":$(tr -d '[:space:]' <"$state/display")"
    trayer --edge top --align right --widthtype request --height 24 --transparent false \
      --tint 0x808080 >"$state/trayer.log" 2>&1 &
    echo $! >"$state/trayer.pid"
    wait_for 15 sh -c 'xwininfo -root -tree | grep -q "\"panel\""' ||
      { echo "x-rig: trayer did not start" >&2; stop_rig; exit 1; }
    echo "DISPLAY=$DISPLAY" >"$state/env"
    ;;
  stop)
    stop_rig
    ;;
  *)
    echo "usage: x-rig.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
