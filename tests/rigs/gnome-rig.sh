#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# GNOME Shell 43 on X11 (Xvfb, 1280x800) with the AppIndicator extension as its tray: a
# StatusNotifierItem host inside the shell (which also takes the XEmbed tray selection).
# Commands and files: see shell-lib.sh.
#
# The tray is the extension: "tray" enables it, "tray-stop" disables it, as a user does in the
# Extensions application. The shell's settings live in a key file in the private HOME
# (GSETTINGS_BACKEND=keyfile), so no settings service is needed. Notifications are GNOME's
# banners (org.gnome.Shell.Notifications, started on demand by the bus). The shell starts in the
# overview; the rig leaves it through the shell's OverviewActive property. The bar is the top bar,
# 32 pixels high. As root the shell shows a "privileged user" notification at start: harmless.
set -euo pipefail
# The settings that shell-lib.sh reads.
# shellcheck disable=SC2034
rig=gnome-rig
rig_tools=(Xvfb gnome-shell gsettings gjs)
rig_screen=1280x800
rig_desktop=GNOME
extension=ubuntu-appindicators@ubuntu.com

shell_property() {  # shell_property NAME [VALUE]: reads or writes a property of org.gnome.Shell
  local method=Get args=()
  [ $# -lt 2 ] || { method=Set; args=("$2"); }
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method "org.freedesktop.DBus.Properties.$method" org.gnome.Shell "$1" "${args[@]}"
}
overview_is() { shell_property OverviewActive | grep -q "$1"; }

rig_check() {
  [ -d "/usr/share/gnome-shell/extensions/$extension" ] ||
    { say "the AppIndicator extension (gnome-shell-extension-appindicator) is not installed"; return 1; }
  [ -f /usr/share/dbus-1/services/org.gnome.Shell.Notifications.service ] && command -v gjs >/dev/null ||
    { say "GNOME Shell's notification service (gjs) is not installed"; return 1; }
}

rig_prepare() {
  export GSETTINGS_BACKEND=keyfile
  gsettings set org.gnome.shell disable-user-extensions false
  gsettings set org.gnome.shell enabled-extensions "[]"
  allow_service org.gnome.Shell.Notifications
}

rig_session() {
  start_xvfb
  run_bg shell gnome-shell --x11 --replace --sm-disable
  wait_for 30 bus_has org.gnome.Shell || { say "the shell did not start"; return 1; }
  # The overview opens once the shell has started; leave it for the desktop.
  wait_for 15 overview_is true || true
  shell_property OverviewActive '<false>' >/dev/null
  wait_for 10 overview_is false || { say "the overview did not close"; return 1; }
}

rig_tray_start() {
  gsettings set org.gnome.shell enabled-extensions "['$extension']"
}

rig_tray_stop() {
  gsettings set org.gnome.shell enabled-extensions "[]"
  wait_for 10 sh -c '! gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
    org.kde.StatusNotifierWatcher | grep -q true' || { say "the extension did not stop"; return 1; }
}

rig_bar() { echo "0 0 ${rig_screen%x*} 32"; }

# shellcheck source=shell-lib.sh
. "$(dirname "$0")/shell-lib.sh"
shell_rig_main "$@"
