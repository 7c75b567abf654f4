#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# sway 1.7 headless (a 1280x800 output, XWayland started at once) with waybar as the bar, whose
# tray module is both the StatusNotifierWatcher and the host, and mako as the notification
# service. Commands and files: see shell-lib.sh; STATE_DIR/env also holds DISPLAY (XWayland) and
# SWAYSOCK.
#
# sway refuses to run as root: as root the rig makes a throw-away system user for the session (its
# HOME and runtime folder inside the rig's temporary folder, which every user can reach), runs
# sway, waybar and mako as that user, and removes the user at stop. Programs under test may run as the caller: the buses let every user in, and
# the Wayland socket and XWayland take local connections of root.
#
# The headless seat has no pointer: wl-pointer.py, beside this script, makes a virtual one for
# each gesture; keys go through wtype (a virtual keyboard), screenshots through grim. The tray is
# waybar, run as a client of its own (not as sway's bar), so that it can come later and go. The
# bar is waybar's, 26 pixels at the top (its configuration, written here: a layer surface is not
# in sway's tree).
set -euo pipefail
# The settings that shell-lib.sh reads.
# shellcheck disable=SC2034
rig=sway-rig
rig_tools=(sway waybar mako swaymsg Xwayland xhost python3)
rig_screen=1280x800
rig_desktop=sway
rig_session_type=wayland
bar_height=26

# Becomes the command, run as the session's user (for run_bg, which runs it in a process of its
# own).
as_user() {
  local user
  user=$(cat "$state/user" 2>/dev/null || true)
  if [ -n "$user" ]; then
    exec setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"
  fi
  exec "$@"
}

rig_prepare() {
  if [ "$(id -u)" -eq 0 ]; then
    # The session's user must reach its HOME, which the state folder, inside a checkout that may
    # be private to the caller, does not promise: HOME and the XDG folders move to the rig's own
    # temporary folder (world-readable, removed at stop).
    export HOME="$sockets/home" XDG_CONFIG_HOME="$sockets/home/.config"
    export XDG_DATA_HOME="$sockets/home/.local/share" XDG_CACHE_HOME="$sockets/home/.cache"
    export XDG_STATE_HOME="$sockets/home/.local/state"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
    local user="tirsolet-sway-$$"
    # Another rig may hold the user database's lock for a moment: the call is tried again.
    wait_for 10 useradd --system --no-create-home --home-dir "$HOME" --shell /usr/sbin/nologin \
      --user-group "$user" || { say "could not make the session's user"; return 1; }
    echo "$user" >"$state/user"
  fi
  mkdir -p "$XDG_CONFIG_HOME/sway" "$XDG_CONFIG_HOME/waybar"
  # Once XWayland runs, sway's command writes its display to the runtime folder. XWayland lets in
  # only the user who started it: the caller is let in too, tried for up to 10 s, since XWayland
  # may not answer yet when sway runs its commands (what xhost says goes to xhost.log there).
  local let_in=""
  [ ! -s "$state/user" ] || let_in="$(id -un)"
  cat >"$XDG_CONFIG_HOME/sway/xwayland-ready.sh" <<'SCRIPT'
#!/bin/sh
if [ -n "$1" ]; then
  tries=0
  until xhost "+si:localuser:$1" >>"$XDG_RUNTIME_DIR/xhost.log" 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || exit 1
    sleep 0.1
  done
fi
echo "$DISPLAY" >"$XDG_RUNTIME_DIR/xwayland-display.new" &&
  mv "$XDG_RUNTIME_DIR/xwayland-display.new" "$XDG_RUNTIME_DIR/xwayland-display"
SCRIPT
  cat >"$XDG_CONFIG_HOME/sway/config" <<CONF
output HEADLESS-1 resolution ${rig_screen} position 0 0
xwayland force
default_border normal
exec sh "$XDG_CONFIG_HOME/sway/xwayland-ready.sh" $let_in
CONF
  cat >"$XDG_CONFIG_HOME/waybar/config" <<CONF
{
  "layer": "top", "position": "top", "height": $bar_height,
  "modules-left": [], "modules-center": [], "modules-right": ["tray", "clock"],
  "tray": { "icon-size": 18, "spacing": 6 }
}
CONF
  if [ -s "$state/user" ]; then
    chown -R "$(cat "$state/user"):" "$HOME" "$XDG_RUNTIME_DIR"
  fi
  export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
}

rig_session() {
  run_bg sway as_user sway
  wait_for 20 sh -c 'ls "$XDG_RUNTIME_DIR"/wayland-* >/dev/null 2>&1 && ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock' ||
    { say "sway did not start"; return 1; }
  local socket
  socket=$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v '\.lock$' | head -1)
  export WAYLAND_DISPLAY="$socket"
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)
  export SWAYSOCK
  wait_for 20 test -s "$XDG_RUNTIME_DIR/xwayland-display" || { say "XWayland did not start"; return 1; }
  DISPLAY=$(cat "$XDG_RUNTIME_DIR/xwayland-display")
  export DISPLAY
  run_bg mako as_user mako
  wait_for 10 bus_has org.freedesktop.Notifications || { say "mako did not start"; return 1; }
}

rig_tray_start() { run_bg tray as_user waybar; }

rig_bar() { echo "0 0 ${rig_screen%x*} $bar_height"; }

rig_cleanup() {
  local user
  user=$(cat "$state/user" 2>/dev/null || true)
  [ -n "$user" ] || return 0
  wait_for 10 sh -c "! pgrep -u '$user' >/dev/null" || true
  wait_for 10 userdel "$user" || say "could not remove the session's user $user"
  rm -f "$state/user"
}

# shellcheck source=shell-lib.sh
. "$(dirname "$0")/shell-lib.sh"
shell_rig_main "$@"
