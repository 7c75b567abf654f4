#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Started where there is no system tray yet: the program says so on stderr at once, then in a
# message box, and keeps running; when a tray (trayer) starts, the icon docks, the box goes and
# the start-up balloon shows beside the icon. Screenshots stay in ARTEFACTS_DIR.
#
#   no-tray.sh TIRSOLET ARTEFACTS_DIR X_RIG
set -euo pipefail
app=$1; out=$2; rig=$3
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig --no-tray
e2e_audio

said() { grep -q "no hay bandeja del sistema" "$out/tirsolet.log"; }
# The message box: a window titled "Tirsolet" larger than the icon and the balloon's height.
notice() { windows 'Tirsolet' | awk '$5 > 100' | grep -q .; }
no_notice() { ! notice; }

step "start without a tray: one line on stderr, no window yet"
start_app
wait_for 10 said || fail "nothing said on stderr"
[ "$(grep -c . "$out/tirsolet.log")" -eq 1 ] || fail "more than one line on stderr: $(cat "$out/tirsolet.log")"
# The box is due 5 s after the start.
never_within 3 notice || fail "the message box came at once"
kill -0 "$app_pid" || fail "the program ended"

step "a few seconds later, a message box that says so"
wait_for 10 notice || fail "no message box"
shot 1-no-tray
kill -0 "$app_pid" || fail "the program ended"

step "a tray starts: the icon docks, the box goes, the balloon shows beside the icon"
"$rig" tray "$state"
wait_for 20 find_xembed_icon || fail "the icon did not dock"
wait_for 10 no_notice || fail "the message box stayed"
wait_for 10 balloon_at_icon || fail "no balloon at the icon: $(balloon_window)"
shot 2-tray-appears

step "exit through the menu"
wait_for 10 no_popup || fail "the balloon did not go away"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 popup || fail "the menu did not open"
xdotool key Up Return
wait_app_end 0
echo "PASS"
