#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A box about lost audio never covers the progress window: the real program records from the
# simulated driver (which drops what finds no buffer), through a real tray; the whole process is
# stopped for four seconds and continued, so that audio is lost; the box that tells how much comes
# up beside the progress window, not over it, and "Detener" is clicked while it is open: the save
# dialog comes and the recording is saved. Screenshots stay in ARTEFACTS_DIR.
#
#   lost-audio.sh TIRSOLET ARTEFACTS_DIR X_RIG
set -euo pipefail
app=$1; out=$2; rig=$3
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig
export TIRSOLET_AUDIO_DRIVER=simulated

# The box: a window named "Tirsolet" wider than the icon (the balloon is gone by then).
box_window() { windows 'Tirsolet' | awk '$4 > 60' | head -1; }
has_box() { [ -n "$(box_window)" ]; }

step "audio lost in a stall: the box comes up beside the progress window"
start_app
wait_for 20 find_xembed_icon || fail "the icon did not dock"
wait_for 10 no_popup || fail "the balloon did not go away"
double_click_records 1
wait_recorded 2
kill -STOP "$app_pid"
sleep 4  # the stall itself
kill -CONT "$app_pid"
wait_for 10 has_box || fail "no box about the lost audio"
# Where it comes to rest, as it is drawn there.
read -r box _ <<<"$(box_window)"
wait_for 5 geometry_settled "$box" || fail "the box does not come to rest"
wait_for 5 settled "$box" || true
shot lost-audio-box
read -r bx by bw bh <<<"$geometry"
find_progress || fail "the progress window went away"
read -r _ px py pw ph <<<"$progress_window"
echo "progress window ${pw}x${ph}+${px}+${py}; box ${bw}x${bh}+${bx}+${by}"
# Apart: one lies wholly left of, right of, above or below the other; both on the screen.
awk -v ax="$px" -v ay="$py" -v aw="$pw" -v ah="$ph" -v bx="$bx" -v by="$by" -v bw="$bw" -v bh="$bh" \
  'BEGIN { exit !(bx >= ax + aw || bx + bw <= ax || by >= ay + ah || by + bh <= ay) }' ||
  fail "the box covers the progress window"
[ "$bx" -ge 0 ] && [ "$by" -ge 0 ] && [ $((bx + bw)) -le 800 ] && [ $((by + bh)) -le 600 ] ||
  fail "the box is not wholly on the screen"

step "Detener, with the box open, stops the recording into the save dialog"
xdotool mousemove $((px + 8 + 80 + 45)) $((py + 8 + 80 + 12)) click 1
wait_for 30 has_window ' Eliga[^"]*' || { shot no-dialog; fail "Detener did not open the save dialog"; }
shot dialog-with-box-open
dialog=$(windows ' Eliga[^"]*' | head -1 | awk '{ print $1 }')
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 15 "$out/saved/lost-audio"
xdotool key Return
wait_for 10 test -s "$out/saved/lost-audio.wav" || fail "the recording was not saved"
soxi -D "$out/saved/lost-audio.wav" >/dev/null || fail "the saved recording is not a valid WAV"
has_box || fail "the box went away"
kill -TERM "$app_pid"
wait_app_end 0
echo "PASS"
