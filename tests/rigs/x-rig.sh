#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real X server with a system tray host, for tests that use the program like a person.
#
#   x-rig.sh start STATE_DIR [--no-tray]
#                              starts Xvfb (on a free display) and, unless --no-tray, trayer;
#                              writes STATE_DIR/env (DISPLAY=...) and waits until the tray is ready
#   x-rig.sh tray STATE_DIR    starts trayer on the rig's display (a tray that appears later)
#   x-rig.sh stop STATE_DIR    stops both
set -euo pipefail

usage() { echo "usage: x-rig.sh start STATE_DIR [--no-tray] | tray STATE_DIR | stop STATE_DIR" >&2; exit 2; }
cmd=${1:-}; state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || usage

. "$(dirname "$0")/wait-for.sh"

# Waits for each process to end: an X server still shutting down removes its display's socket
# and lock as it goes, which can be the ones of the next rig's server on the same display.
stop_rig() {
  local name pid
  for name in trayer xvfb; do
    if [ -f "$state/$name.pid" ]; then
      pid=$(cat "$state/$name.pid")
      rm -f "$state/$name.pid"
      kill "$pid" 2>/dev/null || continue
      wait_for 10 none_running "$pid" || kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

start_trayer() {
  trayer --edge top --align right --widthtype request --height 24 --transparent false \
    --tint 0x808080 >"$state/trayer.log" 2>&1 &
  echo $! >"$state/trayer.pid"
  # Given time enough for a busy machine (seen: more than 15 s with other rigs starting beside it).
  wait_for 30 sh -c 'xwininfo -root -tree | grep -q "\"panel\""' ||
    { echo "x-rig: trayer did not start" >&2; stop_rig; exit 1; }
}

case "$cmd" in
  start)
    with_tray=1
    case "${3:-}" in
      "") ;;
      --no-tray) with_tray=0 ;;
      *) usage ;;
    esac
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
    if [ $with_tray -eq 1 ]; then start_trayer; fi
    echo "DISPLAY=$DISPLAY" >"$state/env"
    ;;
  tray)
    # shellcheck disable=SC1091
    . "$state/env"; export DISPLAY
    start_trayer
    ;;
  stop)
    stop_rig
    ;;
  *)
    usage ;;
esac
