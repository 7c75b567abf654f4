#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Started where no StatusNotifierItem tray runs yet (a panel that comes up after the program, as
# at login): the program says so, then a tray comes and the icon registers with it and shows,
# the no-tray box goes and the balloon goes to the notification service; the panel restarts and
# the icon comes back; a left double click then records and "Detener" saves. Screenshots stay in
# ARTEFACTS_DIR.
#
#   late-tray-sni.sh TIRSOLET ARTEFACTS_DIR SNI_RIG
set -euo pipefail
app=$1; out=$2; rig=$3
. "$(dirname "$0")/e2e-lib.sh"
state="$out/rig"
rig_stop() { "$rig" stop "$state"; }

e2e_prepare
"$rig" start "$state" --notifications --no-tray
# shellcheck disable=SC1091
. "$state/env"; export DISPLAY DBUS_SESSION_BUS_ADDRESS
rig_has_bus=1 e2e_private_env
e2e_audio

said() { grep -q "no hay bandeja del sistema" "$out/tirsolet.log"; }
# The no-tray box: a window titled "Tirsolet" larger than the icon.
notice() { windows 'Tirsolet' | awk '$5 > 100' | grep -q .; }
no_notice() { ! notice; }
notification_shown() { has_window 'Dunst'; }

step "start without a tray: said on stderr, then in a box; no call to the bus is repeated meanwhile"
bus_calls_start calls.log
start_app
wait_for 10 said || fail "nothing said on stderr"
from=$(wc -l <"$out/calls.log")
since=$SECONDS
wait_for 10 notice || fail "no message box"
# The program waits on the bus's signals: the few seconds up to the box hold no look at the bus.
calls=$(program_calls_since calls.log "$from")
echo "the program's calls while no tray was there, over $((SECONDS - since)) s: ${calls:-none}"
if echo "$calls" | awk '$1 > 1 { found = 1 } END { exit !found }'; then
  fail "a call was repeated while no tray was there: $calls"
fi
shot 1-no-tray
if registered; then fail "an item registered without a tray"; fi

step "the panel comes: the icon registers and shows, the box goes, the balloon is a notification"
"$rig" tray "$state"
wait_for 20 find_sni_icon || fail "the icon did not show in the tray that came later"
wait_for 10 no_notice || fail "the no-tray box stayed"
wait_for 10 notification_shown || fail "no notification once the tray came"
shot 2-tray-comes

step "the panel restarts: the icon comes back"
"$rig" untray "$state"
"$rig" tray "$state"
wait_for 20 find_sni_icon || fail "the icon did not come back after the panel restarted"
shot 3-tray-restarted
kill -0 "$app_pid" || fail "the program ended"

step "a left double click records; Detener saves"
double_click_records 1
stop_and_save "$out/saved/late"
check_saved "$out/saved/late.wav"

step "exit through the menu"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 host_menu || fail "the menu did not open"
xdotool key Up Return
wait_app_end 0
echo "PASS"
