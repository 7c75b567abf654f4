#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Records through a StatusNotifierItem tray (the D-Bus tray of KDE Plasma and of GNOME's
# AppIndicator extension) like a person: the icon registers and shows in the host, the start-up
# balloon goes to the notification service with the program's icon, a left double click starts a
# recording, the menu comes in the host's style, "Detener" and a typed path save it; a middle
# double click records too, and "Salir de Tirsolet" then stops it and asks where to keep it.
# Without a notification service the balloon is the program's own, in the top right corner.
# Screenshots stay in ARTEFACTS_DIR.
#
#   tray-sni.sh TIRSOLET ARTEFACTS_DIR SNI_RIG [PULSE_RIG PULSE_DIR]
set -euo pipefail
app=$1; out=$2; rig=$3; pulse_rig=${4:-}; pulse_dir=${5:-}
. "$(dirname "$0")/e2e-lib.sh"
state="$out/rig"
rig_stop() { "$rig" stop "$state"; }

e2e_prepare
"$rig" start "$state" --notifications
# shellcheck disable=SC1091
. "$state/env"; export DISPLAY DBUS_SESSION_BUS_ADDRESS
rig_has_bus=1 e2e_private_env
e2e_audio "$pulse_rig" "$pulse_dir"

notification_shown() { has_window 'Dunst'; }

step "start: the icon registers with the host, the balloon goes to the notification service"
bus_monitor_start
start_app
wait_for 20 find_sni_icon || fail "the icon did not show in the host"
echo "icon at $ix,$iy"
wait_for 10 notification_shown || fail "no notification"
shot 1-notification
check_balloon_notification
if popup; then fail "the program showed its own balloon beside the notification"; fi
if has_window ' Tirsolet'; then fail "a window is shown at start"; fi

step "a single click does nothing; a double click starts a recording"
xdotool mousemove "$ix" "$iy" click 1
never_within 1 has_window ' Tirsolet' || fail "a single click opened a window"
double_click_records 1
shot 2-progress

step "the menu while recording, in the host's style"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 host_menu || fail "the menu did not open"
shot 3-menu-recording
xdotool key Escape
wait_for 5 no_host_menu || fail "the menu did not close"

step "Detener, then a name in the save dialog"
# The recording goes on once the menu has closed: its position moves on.
before=$(label_hash "$progress")
wait_for 10 label_changed "$progress" "$before" || fail "the position label stopped"
shot_prefix=4- stop_and_save "$out/saved/take"

step "the saved file"
check_saved "$out/saved/take.wav"

step "a middle double click records; Salir stops it and asks where to keep it"
wait_for 10 no_save_dialog || fail "the save dialog of the last step is still open"
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 2
# On a loaded machine the host may still hold the pointer from the dialog that just closed, and
# the first press goes nowhere: the gesture is made once more, and said.
if ! wait_for 10 find_progress; then
  echo "NOTE: the first middle double click reached nothing; made once more"
  xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 2
fi
wait_for 10 find_progress || fail "the progress window did not appear"
read -r progress px py _ <<<"$progress_window"
first=$(label_hash "$progress")
wait_for 10 label_changed "$progress" "$first" || fail "the position label does not advance"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 host_menu || fail "the menu did not open"
xdotool key Up Return
wait_for 30 has_window ' Eliga[^"]*' || fail "the save dialog did not appear on exit"
dialog=$(windows ' Eliga[^"]*' | head -1 | awk '{ print $1 }')
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 15 "$out/saved/on-exit"
xdotool key Return
wait_app_end 0
soxi -D "$out/saved/on-exit.wav" >/dev/null || fail "the recording kept on exit is not valid"

step "without a notification service: the program's own balloon, in the top right corner"
kill "$monitor_pid" 2>/dev/null || true
monitor_pid=""
"$rig" stop "$state"
"$rig" start "$state"
# shellcheck disable=SC1091
. "$state/env"; export DISPLAY DBUS_SESSION_BUS_ADDRESS
start_app
wait_for 20 find_sni_icon || fail "the icon did not show in the host"
wait_for 10 popup || fail "no balloon"
shot 5-balloon-without-service
read -r _ bx by bw _ <<<"$(balloon_window)"
[ $((bx + bw)) -ge 760 ] && [ "$by" -le 60 ] || fail "the balloon is not in the top right corner"
kill -TERM "$app_pid"
wait_app_end 0
echo "PASS"
