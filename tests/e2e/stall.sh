#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A stalled program loses nothing the audio server keeps: the real program records steps of
# tones (400 ms each, through five tones, over and over) from the rig's server, through a real
# tray; the whole process is stopped (SIGSTOP) for five seconds and continued (SIGCONT); the
# recording goes on, no box comes up, and the saved file holds as long as the recording ran, every
# step whole and in order.
#
#   stall.sh TIRSOLET ARTEFACTS_DIR X_RIG PULSE_RIG PULSE_DIR TONE_STEPS
set -euo pipefail
app=$1; out=$2; rig=$3; pulse_rig=$4; pulse_dir=$5; tone_steps=$6
. "$(dirname "$0")/e2e-lib.sh"
[ -n "${PULSE_SERVER:-}" ] || fail "PULSE_SERVER names no audio server"
e2e_start_x_rig
unset TIRSOLET_AUDIO_DRIVER

tones=(500 800 1100 1400 1700)
steps=()
for i in $(seq 0 149); do steps+=("${tones[$((i % 5))]}:0.4"); done
# The known signal for the whole test (a minute), in a process group of its own, from a player
# that does not run dry on a busy machine.
TMPDIR="$out" setsid "$pulse_rig" steady-tones "$pulse_dir" 0.5 "${steps[@]}" >/dev/null 2>&1 &
tone_pid=$!
echo "recording steps of tones from the audio server at $PULSE_SERVER"

now() { date +%s.%N; }
# A box of the program: a window named "Tirsolet" wider than the icon (the balloon is gone).
box() { windows 'Tirsolet' | awk '$4 > 60' | grep -q .; }

step "a recording through a stall of five seconds"
start_app
wait_for 20 find_xembed_icon || fail "the icon did not dock"
wait_for 10 no_popup || fail "the balloon did not go away"
clicked=$(now)
double_click_records 1
wait_recorded 3
kill -STOP "$app_pid"
sleep 5  # the stall itself
kill -CONT "$app_pid"
first=$(label_hash "$progress")
wait_for 10 label_changed "$progress" "$first" || fail "the recording did not go on after the stall"
never_within 2 box || { shot stall-box; fail "a box came up after the stall"; }
shot stall-after
stopped=$(now)
stop_and_save "$out/saved/stall"
ran=$(awk -v a="$clicked" -v b="$stopped" 'BEGIN { printf "%.2f", b - a }')
report=$("$tone_steps" "$out/saved/stall.wav" 400 40 "${tones[@]}") || {
  echo "$report"
  fail "the saved file does not hold the steps whole and in order"
}
echo "$report"
held=$(awk '/^seconds/ { print $2 }' <<<"$report")
echo "from the double click to Detener ${ran} s (a stall of 5 s within); the file holds ${held} s"
# The file begins once the device has opened after the double click, and holds what the server
# had taken up to Detener.
awk -v h="$held" -v r="$ran" 'BEGIN { exit !(h >= r - 0.8 && h <= r + 0.3) }' ||
  fail "the file holds ${held} s of ${ran} s"
kill -TERM "$app_pid"
wait_app_end 0
echo "PASS"
