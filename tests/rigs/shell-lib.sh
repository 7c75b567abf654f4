# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the rigs of real desktop shells (gnome-rig.sh, kde-rig.sh, xfce-rig.sh, lxqt-rig.sh,
# sway-rig.sh): what they share. Each rig runs its shell headless, with a private session bus and a
# private bus standing in for the system bus, and HOME and the XDG folders inside STATE_DIR, so that
# nothing of the caller's session is seen or changed. Every rig takes the same commands:
#
#   RIG start STATE_DIR [--no-tray]   the display, the buses, the shell without its tray, its
#                                     notification service, then (unless --no-tray) the tray;
#                                     writes STATE_DIR/env once the tray host is registered (with
#                                     --no-tray: once the shell is up)
#   RIG tray STATE_DIR                starts the tray (a tray that comes after the program)
#   RIG untray STATE_DIR           stops the tray
#   RIG restart STATE_DIR             stops the tray and starts it again
#   RIG a11y STATE_DIR                lets the session bus start the accessibility bus (AT-SPI)
#                                     on demand, for a screen reader's view of a program
#   RIG bar STATE_DIR                 prints "X Y WIDTH HEIGHT" of the bar that holds the tray,
#                                     in screen pixels
#   RIG stop STATE_DIR                stops everything the rig started
#   RIG check                         succeeds when the shell is installed (says what is missing)
#
# STATE_DIR/env holds what a program of the session gets: DISPLAY (WAYLAND_DISPLAY on Wayland),
# DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS, XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE.
#
# The rig script defines, before calling shell_rig_main "$@":
#   rig              its name, for messages
#   rig_tools        the programs it needs
#   rig_screen       WIDTHxHEIGHT of the screen
#   rig_desktop      XDG_CURRENT_DESKTOP
#   rig_check        (optional) checks what rig_tools cannot name (files that are not commands)
#   rig_prepare      (optional) writes the shell's configuration into the private HOME
#   rig_session      starts the display server (default: Xvfb), the window manager and daemons;
#                    returns once they are up
#   rig_tray_start   starts the tray host; the common code then waits for its registration
#   rig_tray_stop    (optional) stops it (default: the process of the pid file "tray")
#   rig_bar          prints the bar's geometry
#
# Every process the rig starts carries SHELL_RIG_STATE=STATE_DIR in its environment, and so do its
# children, among them what the buses start on demand: stop ends them all by that mark, whatever
# started them.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC1091
. "$here/wait-for.sh"
. "$here/session-bus.sh"

say() { echo "$rig: $*" >&2; }

usage() {
  echo "usage: $rig start STATE_DIR [--no-tray] | tray STATE_DIR | untray STATE_DIR |" \
    "restart STATE_DIR | a11y STATE_DIR | bar STATE_DIR | stop STATE_DIR | check" >&2
  exit 2
}

# Starts a background process NAME (log NAME.log, pid file NAME.pid in the state folder).
run_bg() {
  local name=$1; shift
  "$@" >"$state/$name.log" 2>&1 </dev/null &
  echo $! >"$state/$name.pid"
}

pid_of() { cat "$state/$1.pid" 2>/dev/null || true; }

# Stops the process of pid file NAME and waits for it to end.
stop_bg() {
  local pid
  pid=$(pid_of "$1")
  rm -f "$state/$1.pid"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  wait_for 10 none_running "$pid" || kill -KILL "$pid" 2>/dev/null || true
}

# A bus of KIND (session or system) that starts only the services in STATE_DIR/services-KIND.
start_bus() {
  local kind=$1 dir="$state/services-$1"
  mkdir -p "$dir"
  write_bus_config "$state/bus-$kind.conf" "$kind" "$sockets" "$dir"
  rm -f "$state/bus-$kind.address"
  dbus-daemon --nofork --config-file="$state/bus-$kind.conf" --print-address=3 \
    3>"$state/bus-$kind.address" >"$state/bus-$kind.log" 2>&1 </dev/null &
  echo $! >"$state/bus-$kind.pid"
  wait_for 10 test -s "$state/bus-$kind.address" || { say "the $kind bus did not start"; return 1; }
  head -1 "$state/bus-$kind.address"
}

# A service the session bus may start on demand: a copy of the system's own file for NAME.
allow_service() {
  cp "/usr/share/dbus-1/services/$1.service" "$state/services-session/"
}


# The default display server: Xvfb on a free display.
start_xvfb() {
  rm -f "$state/display"
  Xvfb -displayfd 3 -screen 0 "${rig_screen}x24" -nolisten tcp 3>"$state/display" \
    >"$state/xvfb.log" 2>&1 </dev/null &
  echo $! >"$state/xvfb.pid"
  wait_for 15 test -s "$state/display" || { say "Xvfb did not start"; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$state/display")"
}

# The X windows whose line in "xwininfo -root -tree" matches the extended regular expression $1
# (their name and class), as "X Y WIDTH HEIGHT" each, X and Y on the screen.
x_windows() {
  xwininfo -root -tree | grep -E "$1" |
    sed -n 's/.* \([0-9]*\)x\([0-9]*\)[+-][0-9-]*[+-][0-9-]* *+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)$/\3 \4 \1 \2/p'
}

# The private session's environment, for the rig's own processes (STATE_DIR/session.env) and for
# the program under test (STATE_DIR/env). Sockets (the buses', the runtime folder's) live in a
# short temporary folder of the rig's (STATE_DIR/sockets names it): a socket's path is limited
# to 107 bytes, which a build tree's folder can exceed.
session_env() {
  sockets=$(cat "$state/sockets" 2>/dev/null || true)
  if [ -z "$sockets" ] || [ ! -d "$sockets" ]; then
    sockets=$(mktemp -d "${TMPDIR:-/tmp}/shell-rig.XXXXXX")
    chmod 755 "$sockets"
    echo "$sockets" >"$state/sockets"
  fi
  export HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config"
  export XDG_DATA_HOME="$state/home/.local/share" XDG_CACHE_HOME="$state/home/.cache"
  export XDG_STATE_HOME="$state/home/.local/state" XDG_RUNTIME_DIR="$sockets/runtime"
  export XDG_CURRENT_DESKTOP="$rig_desktop" XDG_SESSION_TYPE=${rig_session_type:-x11}
  export SHELL_RIG_STATE="$state"
  # The shell's own sounds and volume controls are not to reach a test's audio server.
  unset PULSE_SERVER
  # GTK and Qt programs would otherwise look for the accessibility bus, which is not started.
  export NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0
}

load_session() {
  [ -f "$state/session.env" ] || { say "not started in $state"; exit 1; }
  set -a
  # shellcheck disable=SC1091
  . "$state/session.env"
  set +a
}

wait_tray() {
  wait_for "${rig_tray_timeout:-30}" host_registered ||
    { say "the tray host did not register"; return 1; }
}

tray_stop_default() { stop_bg tray; }

# Every process carrying this rig's mark, but this one.
marked_processes() {
  grep -lzxF "SHELL_RIG_STATE=$state" /proc/[0-9]*/environ 2>/dev/null |
    sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | grep -vx "$$" || true
}

stop_all() {
  local name pids
  # What this process starts from here on is not to be mistaken for the rig's own.
  export -n SHELL_RIG_STATE
  if [ -f "$state/session.env" ]; then
    if declare -F rig_tray_stop >/dev/null; then rig_tray_stop || true; else tray_stop_default; fi
  fi
  for name in $(ls -t "$state"/*.pid 2>/dev/null | xargs -r -n1 basename | sed 's/\.pid$//'); do
    case "$name" in xvfb | bus-session | bus-system) continue ;; esac
    stop_bg "$name"
  done
  pids=$(marked_processes)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null || true
    # shellcheck disable=SC2086
    wait_for 10 none_running $pids || { pids=$(marked_processes); kill -KILL $pids 2>/dev/null || true; }
  fi
  for name in bus-session bus-system xvfb; do stop_bg "$name"; done
  if declare -F rig_cleanup >/dev/null; then rig_cleanup || true; fi
  sockets=$(cat "$state/sockets" 2>/dev/null || true)
  case "$sockets" in
    */shell-rig.*) rm -rf "$sockets" ;;
  esac
  rm -f "$state/env" "$state/sockets"
}

check_installed() {
  local tool
  for tool in dbus-daemon gdbus "${rig_tools[@]}"; do
    command -v "$tool" >/dev/null || { say "$tool is not installed"; return 1; }
  done
  if declare -F rig_check >/dev/null; then rig_check; fi
}

shell_rig_main() {
  local cmd=${1:-} with_tray=1
  state=${2:-}
  if [ "$cmd" = check ]; then check_installed; exit; fi
  [ -n "$cmd" ] && [ -n "$state" ] || usage
  case "$cmd" in
    start)
      case "${3:-}" in
        "") ;;
        --no-tray) with_tray=0 ;;
        *) usage ;;
      esac
      check_installed || exit 1
      mkdir -p "$state"
      state=$(cd "$state" && pwd)
      [ ! -f "$state/session.env" ] || stop_all
      rm -f "$state"/*.log
      session_env
      mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
        "$XDG_RUNTIME_DIR"
      chmod 700 "$XDG_RUNTIME_DIR"
      # Whatever fails from here on leaves nothing running.
      trap 'stop_all' ERR
      set -E
      DBUS_SYSTEM_BUS_ADDRESS=$(start_bus system)
      export DBUS_SYSTEM_BUS_ADDRESS
      DBUS_SESSION_BUS_ADDRESS=$(start_bus session)
      export DBUS_SESSION_BUS_ADDRESS
      if declare -F rig_prepare >/dev/null; then rig_prepare; fi
      if declare -F rig_session >/dev/null; then rig_session; else start_xvfb; fi
      export -p | sed -n 's/^declare -x \([A-Z_]*=\)/\1/p' |
        grep -E '^(HOME|XDG_[A-Z_]*|DISPLAY|WAYLAND_DISPLAY|SWAYSOCK|DBUS_[A-Z_]*|SHELL_RIG_STATE|NO_AT_BRIDGE|QT_LINUX_ACCESSIBILITY_ALWAYS_ON|GSETTINGS_BACKEND|KDE_[A-Z_]*)=' \
        >"$state/session.env"
      if [ $with_tray -eq 1 ]; then
        rig_tray_start
        wait_tray
      fi
      trap - ERR
      {
        for name in DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS \
          DBUS_SYSTEM_BUS_ADDRESS XDG_CURRENT_DESKTOP XDG_SESSION_TYPE; do
          [ -z "${!name:-}" ] || printf '%s=%q\n' "$name" "${!name}"
        done
      } >"$state/env.new"
      mv "$state/env.new" "$state/env"
      ;;
    tray | restart | untray)
      state=$(cd "$state" && pwd)
      load_session
      if [ "$cmd" != tray ]; then
        if declare -F rig_tray_stop >/dev/null; then rig_tray_stop; else tray_stop_default; fi
      fi
      if [ "$cmd" != untray ]; then
        rig_tray_start
        wait_tray
      fi
      ;;
    a11y)
      state=$(cd "$state" && pwd)
      load_session
      allow_service org.a11y.Bus
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.ReloadConfig >/dev/null
      ;;
    bar)
      state=$(cd "$state" && pwd)
      load_session
      rig_bar
      ;;
    stop)
      [ -d "$state" ] || exit 0
      state=$(cd "$state" && pwd)
      [ -f "$state/session.env" ] && load_session
      stop_all
      rm -f "$state/session.env"
      ;;
    *)
      usage ;;
  esac
}
