#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# LXQt on X11 (Xvfb, 1280x800): openbox, lxqt-notificationd as the notification service, and
# lxqt-panel with one panel at the top (a spacer, the status notifier plugin, the XEmbed tray
# plugin, the clock). lxqt-panel owns the StatusNotifierWatcher, registers its host and holds the
# XEmbed tray selection. Commands and files: see shell-lib.sh.
#
# The tray is lxqt-panel. The bar is the panel's window ("lxqt-panel", as wide as the screen).
set -euo pipefail
# The settings that shell-lib.sh reads.
# shellcheck disable=SC2034
rig=lxqt-rig
rig_tools=(Xvfb openbox lxqt-panel lxqt-notificationd xwininfo)
rig_screen=1280x800
rig_desktop=LXQt

rig_prepare() {
  mkdir -p "$XDG_CONFIG_HOME/lxqt"
  cat >"$XDG_CONFIG_HOME/lxqt/panel.conf" <<'CONF'
[General]
__userfile__=true

[panel1]
plugins=spacer, statusnotifier, tray, worldclock
position=Top
desktop=0
panelSize=28
iconSize=22

[spacer]
type=spacer
expandable=true

[statusnotifier]
alignment=Right
type=statusnotifier

[tray]
alignment=Right
type=tray

[worldclock]
alignment=Right
type=worldclock
CONF
  cat >"$XDG_CONFIG_HOME/lxqt/lxqt.conf" <<'CONF'
[General]
theme=Clearlooks
CONF
}

rig_session() {
  start_xvfb
  run_bg openbox openbox --sm-disable
  wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    { say "openbox did not start"; return 1; }
  run_bg notificationd lxqt-notificationd
  wait_for 10 bus_has org.freedesktop.Notifications ||
    { say "lxqt-notificationd did not start"; return 1; }
}

rig_tray_start() { run_bg tray lxqt-panel; }

# The panel's own window, as wide as the screen.
rig_bar() {
  x_windows '\("lxqt-panel" "lxqt-panel"\)' | awk -v w="${rig_screen%x*}" '$3 == w { print; exit }'
}

# shellcheck source=shell-lib.sh
. "$(dirname "$0")/shell-lib.sh"
shell_rig_main "$@"
