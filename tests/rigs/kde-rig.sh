#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# KDE Plasma 5.27 on X11 (Xvfb, 1280x800): kwin_x11 without compositing, kded5 (which owns the
# StatusNotifierWatcher), the activity manager that plasmashell needs, then plasmashell, whose
# panel holds the system tray (the StatusNotifierItem host) and which is also the notification
# service. Commands and files: see shell-lib.sh.
#
# The tray is plasmashell: with --no-tray the watcher runs and no host is registered, as when
# plasmashell has crashed or not yet started. A real session also starts xembedsniproxy, which
# carries XEmbed icons into the tray; the rig does not, so the tray is StatusNotifierItem only.
# The bar is the panel at the bottom of the screen: plasmashell's window of the screen's width
# there.
set -euo pipefail
# The settings that shell-lib.sh reads.
# shellcheck disable=SC2034
rig=kde-rig
rig_tools=(Xvfb kwin_x11 kded5 plasmashell xwininfo xprop)
rig_screen=1280x800
rig_desktop=KDE
rig_tray_timeout=60
activity_manager=$(ls /usr/lib/*/libexec/kactivitymanagerd 2>/dev/null | head -1 || true)

rig_check() {
  [ -x "$activity_manager" ] || { say "kactivitymanagerd is not installed"; return 1; }
}

rig_prepare() { export KDE_FULL_SESSION=true KDE_SESSION_VERSION=5; }

rig_session() {
  start_xvfb
  KWIN_COMPOSE=N run_bg kwin kwin_x11 --replace
  wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    { say "kwin did not start"; return 1; }
  run_bg kded kded5
  wait_for 20 bus_has org.kde.StatusNotifierWatcher || { say "kded5 did not start"; return 1; }
  run_bg activities "$activity_manager"
  wait_for 20 bus_has org.kde.ActivityManager || { say "the activity manager did not start"; return 1; }
}

rig_tray_start() { run_bg tray plasmashell --no-respawn; }

# plasmashell's panel: its window as wide as the screen, at the bottom.
rig_bar() {
  x_windows '\("plasmashell" "plasmashell"\)' |
    awk -v w="${rig_screen%x*}" -v h="${rig_screen#*x}" '$3 == w && $4 < 100 && $2 + $4 == h { print; exit }'
}

# shellcheck source=shell-lib.sh
. "$(dirname "$0")/shell-lib.sh"
shell_rig_main "$@"
