#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A StatusNotifierItem tray (the D-Bus tray of KDE Plasma and of GNOME's AppIndicator extension)
# on a real X server, in a private session bus, for tests that use the program like a person.
#
#   sni-rig.sh start STATE_DIR [--notifications] [--no-tray]
#                              starts, inside dbus-run-session, Xvfb (on a free display),
#                              status-notifier-watcher and gtk-sni-tray-standalone at the top
#                              right (unless --no-tray), and with --notifications dunst as the
#                              notification service; writes STATE_DIR/env (DISPLAY=...,
#                              DBUS_SESSION_BUS_ADDRESS=...) once the tray host is registered
#   sni-rig.sh tray STATE_DIR  starts the watcher and the host (a tray that comes later, or again)
#   sni-rig.sh untray STATE_DIR
#                              stops the watcher and the host (a panel that ends or restarts)
#   sni-rig.sh stop STATE_DIR  stops all of them and the bus
#
# The bus activates no services: what runs on it is exactly what the rig started (a Debian
# desktop would otherwise start dunst on the first notification).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() {
  echo "usage: sni-rig.sh start STATE_DIR [--notifications] [--no-tray] | tray STATE_DIR |" \
    "untray STATE_DIR | stop STATE_DIR" >&2
  exit 2
}
cmd=${1:-}; state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || usage

. "$here/wait-for.sh"
. "$here/session-bus.sh"


# The watcher and the host, on the rig's display and bus (in the caller's environment); their
# pids in STATE_DIR/tray.pids. Fails when either does not come up.
start_tray() {
  # GTK programs would otherwise look for the accessibility bus, which this bus does not start.
  export NO_AT_BRIDGE=1
  status-notifier-watcher >>"$state/watcher.log" 2>&1 &
  echo $! >>"$state/tray.pids"
  wait_for 15 bus_has org.kde.StatusNotifierWatcher ||
    { echo "sni-rig: the watcher did not start" >&2; return 1; }
  gtk-sni-tray-standalone --top --end -s 24 >>"$state/host.log" 2>&1 &
  echo $! >>"$state/tray.pids"
  wait_for 15 host_registered || { echo "sni-rig: the tray host did not register" >&2; return 1; }
}

stop_tray() {
  local pid
  [ -f "$state/tray.pids" ] || return 0
  while read -r pid; do
    if [[ "$pid" =~ ^[0-9]+$ ]]; then kill "$pid" 2>/dev/null || true; fi
  done <"$state/tray.pids"
  rm -f "$state/tray.pids"
  wait_for 10 sh -c "! gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
    org.kde.StatusNotifierWatcher | grep -q true"
}

# Runs inside dbus-run-session until stopped with SIGTERM.
session() {
  local notifications=$1 tray=$2 pids=()
  echo $$ >"$state/session.pid"
  finish() {
    local pid
    stop_tray || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    "$here/x-rig.sh" stop "$state/x"
    exit 0
  }
  trap finish TERM INT
  "$here/x-rig.sh" start "$state/x" --no-tray
  # shellcheck disable=SC1091
  . "$state/x/env"; export DISPLAY
  if [ "$tray" = 1 ]; then start_tray || finish; fi
  if [ "$notifications" = 1 ]; then
    dunst >"$state/dunst.log" 2>&1 &
    pids+=($!)
    wait_for 15 bus_has org.freedesktop.Notifications ||
      { echo "sni-rig: dunst did not start" >&2; finish; }
  fi
  printf 'DISPLAY=%s\nDBUS_SESSION_BUS_ADDRESS=%q\n' "$DISPLAY" "$DBUS_SESSION_BUS_ADDRESS" \
    >"$state/env.new"
  mv "$state/env.new" "$state/env"
  while :; do
    sleep 1 &
    wait $! || true
  done
}

stop_rig() {
  local pid
  pid=$(cat "$state/session.pid" 2>/dev/null || true)
  if [[ "$pid" =~ ^[0-9]+$ ]]; then kill -TERM "$pid" 2>/dev/null || true; fi
  pid=$(cat "$state/bus.pid" 2>/dev/null || true)
  if [[ "$pid" =~ ^[0-9]+$ ]]; then
    # dbus-run-session ends its bus once the session has ended.
    wait_for 10 sh -c "! kill -0 $pid" || kill -TERM "$pid" 2>/dev/null || true
  fi
  rm -f "$state/session.pid" "$state/bus.pid" "$state/env"
}

case "$cmd" in
  start)
    notifications=0 tray=1
    for option in "${@:3}"; do
      case "$option" in
        --notifications) notifications=1 ;;
        --no-tray) tray=0 ;;
        *) usage ;;
      esac
    done
    tools="dbus-run-session gdbus status-notifier-watcher gtk-sni-tray-standalone"
    [ $notifications = 1 ] && tools="$tools dunst"
    for tool in $tools; do
      command -v "$tool" >/dev/null || { echo "sni-rig: $tool is not installed" >&2; exit 1; }
    done
    mkdir -p "$state"
    state=$(cd "$state" && pwd)
    stop_rig
    write_bus_config "$state/bus.conf" session "$state"
    rm -f "$state/tray.pids"
    dbus-run-session --config-file="$state/bus.conf" -- "$0" _session "$state" "$notifications" "$tray" \
      >"$state/session.log" 2>&1 </dev/null &
    echo $! >"$state/bus.pid"
    bus_pid=$!
    until [ -s "$state/env" ]; do
      if ! kill -0 "$bus_pid" 2>/dev/null; then
        echo "sni-rig: the session did not start:" >&2; cat "$state/session.log" >&2
        stop_rig; exit 1
      fi
      sleep 0.1
    done
    ;;
  _session)
    session "${3:-0}" "${4:-1}"
    ;;
  tray | untray)
    state=$(cd "$state" && pwd)
    # shellcheck disable=SC1091
    . "$state/env"; export DISPLAY DBUS_SESSION_BUS_ADDRESS
    if [ "$cmd" = tray ]; then start_tray; else stop_tray; fi
    ;;
  stop)
    [ -d "$state" ] && state=$(cd "$state" && pwd)
    stop_rig
    ;;
  *)
    usage ;;
esac
