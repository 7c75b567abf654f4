#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Xfce on X11 (Xvfb, 1280x800): xfwm4, the settings daemon xfconfd, xfce4-notifyd as the
# notification service, and xfce4-panel with one panel at the top (a spacer, the systray plugin,
# the clock). The systray plugin is both trays: a StatusNotifierItem host with its own watcher,
# and the XEmbed tray. Commands and files: see shell-lib.sh.
#
# The tray is xfce4-panel. The bar is the panel's window ("xfce4-panel", as wide as the screen).
set -euo pipefail
# The settings that shell-lib.sh reads.
# shellcheck disable=SC2034
rig=xfce-rig
rig_tools=(Xvfb xfwm4 xfce4-panel xwininfo)
rig_screen=1280x800
rig_desktop=XFCE
libexec=$(dirname "$(ls -d /usr/lib/*/xfce4/xfconf 2>/dev/null | head -1)")
libexec=${libexec%/xfce4}

rig_check() {
  local tool
  for tool in xfce4/xfconf/xfconfd xfce4/notifyd/xfce4-notifyd; do
    [ -x "$libexec/$tool" ] || { say "$libexec/$tool is not installed"; return 1; }
  done
}

rig_prepare() {
  local dir="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$dir"
  cat >"$dir/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
    <property name="plugin-3" type="string" value="clock"/>
  </property>
</channel>
XML
}

rig_session() {
  start_xvfb
  run_bg xfconfd "$libexec/xfce4/xfconf/xfconfd"
  wait_for 10 bus_has org.xfce.Xfconf || { say "xfconfd did not start"; return 1; }
  run_bg xfwm4 xfwm4 --compositor=off --sm-client-disable
  wait_for 20 sh -c 'xwininfo -root -tree | grep -q "\"xfwm4\""' || { say "xfwm4 did not start"; return 1; }
  run_bg notifyd "$libexec/xfce4/notifyd/xfce4-notifyd"
  wait_for 10 bus_has org.freedesktop.Notifications || { say "xfce4-notifyd did not start"; return 1; }
}

rig_tray_start() { run_bg tray xfce4-panel --sm-client-disable; }

# The panel's own window, as wide as the screen.
rig_bar() {
  x_windows '"xfce4-panel": \("xfce4-panel"' | awk -v w="${rig_screen%x*}" '$3 == w { print; exit }'
}

# shellcheck source=shell-lib.sh
. "$(dirname "$0")/shell-lib.sh"
shell_rig_main "$@"
