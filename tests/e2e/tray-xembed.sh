#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Records from an XEmbed tray (trayer) like a person: the icon docks with its balloon beside it,
# a double click starts a recording, the progress window counts, "Detener" opens the save dialog,
# a typed path keeps the recording, after which the program runs the threads and holds the
# file-system watches it had before the recording and no more, and "Salir de Tirsolet" ends the
# program; a middle double click starts a recording too, which SIGTERM finishes and keeps.
# Screenshots stay in ARTEFACTS_DIR.
#
#   tray-xembed.sh TIRSOLET ARTEFACTS_DIR X_RIG [PULSE_RIG PULSE_DIR]
#
# With a PulseAudio rig (and PULSE_SERVER naming its server) the program records a tone played
# into it; without, it records the simulated driver's sine.
set -euo pipefail
app=$1; out=$2; rig=$3; pulse_rig=${4:-}; pulse_dir=${5:-}
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig
e2e_audio "$pulse_rig" "$pulse_dir"

step "start: the icon docks, the balloon shows beside it and goes, no window"
start_app
wait_for 20 find_xembed_icon || fail "the icon did not dock"
echo "icon at $ix,$iy"
wait_for 10 popup || fail "no start-up balloon"
shot 1-balloon
wait_for 5 balloon_at_icon || fail "the balloon is not at the icon: $(balloon_window)"
if has_window ' Tirsolet'; then fail "a window is shown at start"; fi
wait_for 10 no_popup || fail "the balloon did not go away"
idle_state_of "$app_pid" || fail "the program is gone"
idle_before=$idle_state

step "double click starts a recording; the label advances"
double_click_records 1
shot 2-progress

step "the menu while recording"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 popup || fail "the menu did not open"
shot 3-menu-recording
xdotool key Escape
wait_for 5 no_popup || fail "the menu did not close"

step "Detener, then a name in the save dialog"
wait_recorded 2
shot_prefix=4- stop_and_save "$out/saved/take"

step "the saved file"
check_saved "$out/saved/take.wav"

step "idle again: the threads and file-system watches of before the recording, no more"
wait_idle_as "$idle_before" "after the save, unlike before the recording"

step "exit through the menu"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 popup || fail "the menu did not open"
xdotool key Up Return
wait_app_end 0

step "a middle double click records; ended from outside, the recording is finished and kept"
start_app
wait_for 20 find_xembed_icon || fail "the icon did not dock again"
double_click_records 2
wait_recorded 2
kill -TERM "$app_pid"
wait_app_end 0
kept=$(ls "$XDG_STATE_HOME"/tirsolet/*.wav) || fail "no recording was kept in $XDG_STATE_HOME/tirsolet"
soxi -D "$kept" >/dev/null || fail "the kept recording $kept is not a valid WAV file"
grep -q "queda en $kept" "$out/tirsolet.log" || fail "the program did not say where the recording is"
echo "PASS"
