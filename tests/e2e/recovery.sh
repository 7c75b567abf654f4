#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Faults a person meets, tried like a person through the real tray:
#   1. the tray stays live while the save dialog is open: its menu opens and a double click starts
#      a new recording; each recording is saved under its own name;
#   2. a recording cut by SIGKILL is offered at the next start, saved through the dialog, and not
#      offered again;
#   3. the file cannot grow (a file size limit, as a full disk): one error box, the recording
#      stops by itself and goes to the save dialog; SIGTERM then ends the program with status 0
#      and a readable file;
#   4. with the GTK file chooser, a typed name without ".wav" never replaces an existing file
#      without the question about that exact name; once it has saved, the program runs the
#      threads and holds the file-system watches it had before the recording, but for what GTK
#      keeps for the whole run once a chooser was shown (GLib's worker thread, and its watch of
#      the folder of recently used files); SIGTERM while it is open ends the program at once and
#      keeps the recording.
# Screenshots stay in ARTEFACTS_DIR.
#
#   recovery.sh TIRSOLET ARTEFACTS_DIR X_RIG [PULSE_RIG PULSE_DIR]
set -euo pipefail
app=$1; out=$2; rig=$3; pulse_rig=${4:-}; pulse_dir=${5:-}
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig
mkdir -p "$out/saved"
export GSETTINGS_BACKEND=memory  # the GTK dialog keeps no settings of the test's
# Nor a list of recently used files of the caller's.
export XDG_DATA_HOME="$out/data"
mkdir -p "$XDG_DATA_HOME"
e2e_audio "$pulse_rig" "$pulse_dir"
recordings="$XDG_STATE_HOME/tirsolet"

# Message and question boxes are centred on the 800x600 screen (the balloon and the menu are not).
centred_boxes() {
  windows 'Tirsolet' | awk '$4 > 60 { cx = $2 + $4 / 2; cy = $3 + $5 / 2 }
                            $4 > 60 && cx > 350 && cx < 450 && cy > 250 && cy < 350'
}
has_box() { centred_boxes | grep -q .; }
dialog() { windows ' Eliga[^"]*' | head -1; }
has_dialog() { [ -n "$(dialog)" ]; }
wav_count() { find "$recordings" -maxdepth 1 -name '*.wav' 2>/dev/null | wc -l; }

start_docked() {  # the program, its icon docked and its balloon gone
  start_app
  wait_for 20 find_xembed_icon || fail "the icon did not dock"
  wait_for 10 no_popup || fail "the balloon did not go away"
}
end_app() {  # end_app SIGNAL: ends the program; its exit status is left in $status
  kill "-$1" "$app_pid" 2>/dev/null || true
  status=0; wait "$app_pid" 2>/dev/null || status=$?
  app_pid=""
}
record() { double_click_records 1; }
stop() { xdotool mousemove $((px + 8 + 80 + 45)) $((py + 8 + 80 + 12)) click 1; }
save_as() {  # types the path $1 into the save dialog and presses Enter until $1.wav is there
  local id
  read -r id _ <<<"$(dialog)"
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool type --delay 15 "$1"
  # Return goes once the typed name (and its completion) is drawn.
  wait_for 5 settled "$id" || true
  # The name field's completion list may take the first Enter.
  for _ in 1 2 3; do
    xdotool key Return
    wait_for 5 test -s "$1.wav" && return 0
  done
  return 1
}
# The save dialog $1 put where a person sees it (without a window manager the GTK chooser opens
# larger than the screen), at rest, drawn and holding the keyboard.
place_dialog() {
  xdotool windowsize "$1" 560 380 windowmove "$1" 40 120
  # The GTK chooser may keep a larger height of its own: whatever it takes, it is to stay.
  wait_for 5 geometry_settled "$1" || fail "the dialog does not come to rest"
  focus_window "$1"
  wait_for 5 has_focus "$1" || fail "the dialog did not get the keyboard"
  wait_for 5 settled "$1" || true
}
more_boxes() { [ "$(centred_boxes | wc -l)" -gt 1 ]; }
cancel_dialog() {  # Escape in the save dialog, focused first, until the dialog is gone
  local id
  for _ in 1 2 3; do
    read -r id _ <<<"$(dialog)"
    [ -n "$id" ] || return 0
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key Escape
    wait_for 5 no_save_dialog && return 0
  done
  return 1
}

step "1. the tray stays live while the save dialog is open"
start_docked
record
wait_recorded 2
stop
wait_for 10 has_dialog || fail "the save dialog did not appear"
first=$(ls "$recordings"/*.wav)
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 popup || fail "the menu does not open while the save dialog is open"
shot 1-menu-with-dialog
xdotool key Escape
wait_for 5 no_popup || fail "the menu did not close"
record
shot 1-second-recording
[ "$(wav_count)" -eq 2 ] || fail "the second recording has no file of its own"
save_as "$out/saved/first" || fail "the first recording was not saved"
[ ! -e "$first" ] || fail "the first recording is still in $recordings"
soxi -D "$out/saved/first.wav" >/dev/null || fail "the first recording is not a valid WAV"
find_progress || fail "the second recording stopped"
stop
wait_for 10 has_dialog || fail "the second save dialog did not appear"
# A key pressed before the dialog has the focus goes elsewhere: the dialog is focused first.
cancel_dialog || fail "the dialog did not close"
wait_for 5 value_is -eq 0 wav_count || fail "the cancelled recording is still there"

step "2. a recording cut by SIGKILL is offered at the next start"
record
wait_recorded 4
held=$(recorded_seconds)
end_app KILL
[ "$(wav_count)" -eq 1 ] || fail "no interrupted recording in $recordings"
start_app
wait_for 20 find_xembed_icon || fail "the icon did not dock"
wait_for 10 has_box || fail "the question did not come"
shot 2-question
has_box || fail "no question box"
xdotool key Return  # Yes is the default
wait_for 10 has_dialog || fail "Yes did not open the save dialog"
save_as "$out/saved/recovered" || { shot 2-not-saved; fail "the recovered recording was not saved"; }
duration=$(soxi -D "$out/saved/recovered.wav") || fail "the recovered file is not a valid WAV"
echo "the file held ${held} s before the kill; the recovered file holds ${duration} s"
awk -v d="$duration" -v h="$held" 'BEGIN { exit !(d >= h) }' ||
  fail "the recovered file lost audio that was written before the kill"
if [ -n "$tone_pid" ]; then
  rms=$(sox "$out/saved/recovered.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  awk -v a="$rms" 'BEGIN { exit !(a > 0.05) }' || fail "the recovered recording holds no signal"
fi
[ "$(wav_count)" -eq 0 ] || fail "the recovered recording is still in $recordings"
end_app TERM; [ "$status" -eq 0 ] || fail "the program ended with status $status"
start_docked
never_within 1 has_box || { shot 2-third-start; fail "the third start asked again"; }
end_app TERM; [ "$status" -eq 0 ] || fail "the program ended with status $status"

step "3. the file cannot grow: one box, the recording goes to the save dialog"
# 48 KiB: the header and three seconds of the default format.
printf '#!/bin/sh\nulimit -f 48\nexec "%s" "$@"\n' "$app" >"$out/limited.sh"
chmod +x "$out/limited.sh"
app="$out/limited.sh" start_docked
record
wait_for 15 has_dialog || fail "the recording did not stop by itself into the save dialog"
wait_for 10 has_box || { shot 3-no-box; fail "no error box"; }
never_within 1 more_boxes || { shot 3-boxes; fail "more than one error box"; }
shot 3-disk-full
kept=$(ls "$recordings"/*.wav)
end_app TERM
[ "$status" -eq 0 ] || fail "SIGTERM with a full file ended with status $status"
soxi -D "$kept" >/dev/null || fail "the recording $kept is not readable after SIGTERM"
grep -q "queda en $kept" "$out/tirsolet.log" || fail "the program did not say where the recording is"
rm -f "$kept"

step "4. the GTK file chooser: no silent overwrite of a name typed without .wav"
echo "old content" >"$out/saved/old.wav"
QT_QPA_PLATFORMTHEME=gtk3 start_docked
idle_state_of "$app_pid" || fail "the program is gone"
# What GTK keeps once its chooser was shown: GLib's worker thread, which runs its file monitors,
# and the watch of the recently used files' folder (the file does not exist: its folder).
idle_gtk=$(printf '%s\nthread gmain\nwatch ino:%x\n' "$idle_state" "$(stat -c %i "$XDG_DATA_HOME")" |
  LC_ALL=C sort)
record
wait_recorded 2
stop
wait_for 15 has_dialog || fail "the GTK dialog did not appear"
read -r dialog_id _ <<<"$(dialog)"
place_dialog "$dialog_id"
shot 4-gtk
xdotool type --delay 15 "$out/saved/old"
for _ in 1 2 3; do
  xdotool key Return
  wait_for 3 has_box && break
done
has_box || fail "no question before replacing old.wav"
shot 4-question
[ "$(cat "$out/saved/old.wav")" = "old content" ] || fail "old.wav was replaced before the answer"
xdotool key Return  # No is the default: back to the dialog
wait_for 10 has_dialog || fail "the dialog did not come back after No"
[ "$(cat "$out/saved/old.wav")" = "old content" ] || fail "old.wav was replaced after No"
read -r dialog_id _ <<<"$(dialog)"
place_dialog "$dialog_id"
xdotool key ctrl+a
xdotool type --delay 15 "$out/saved/nuevo"
for _ in 1 2 3; do
  xdotool key Return
  wait_for 3 test -s "$out/saved/nuevo.wav" && break
done
test -s "$out/saved/nuevo.wav" || fail "the recording was not saved as nuevo.wav"
soxi -D "$out/saved/nuevo.wav" >/dev/null || fail "nuevo.wav is not a valid WAV"
wait_idle_as "$idle_gtk" "after the save, unlike before the recording (with GTK's own)"
# Ended from outside while the chooser is open: at once, the recording kept and said where.
record
wait_recorded 2
stop
wait_for 15 has_dialog || fail "the GTK dialog did not appear again"
kept=$(ls "$recordings"/*.wav)
kill -TERM "$app_pid"
wait_for 5 none_running "$app_pid" || fail "SIGTERM did not end the program while the GTK dialog was open"
end_app TERM
[ "$status" -eq 0 ] || fail "the program ended with status $status"
soxi -D "$kept" >/dev/null || fail "the kept recording $kept is not a valid WAV"
grep -q "queda en $kept" "$out/tirsolet.log" || fail "the program did not say where the recording is"
echo "PASS"
