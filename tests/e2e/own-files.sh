#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The folder of recordings as a hostile or unlucky user leaves it, tried like a person through
# the real tray (simulated capture driver):
#   1. another user's folder of recordings, open to all (root only): refused at start and at a
#      double click, with a box and a line on standard error that name it;
#   2. 2000 junk files in the folder (every name from 0.wav to 999.wav among them) and an
#      interrupted recording: one box, the report of the junk above the recovery question, fits
#      on the screen; Escape on it keeps the recording for the next start;
#   3. the next start asks again; Yes, and a name typed with double quotes saves the recording
#      under exactly that name;
#   4. with every usual name taken, a double click still records;
#   5. a save that fails is no dead end: onto a read-only mount (root only) and under a name of
#      300 bytes, a box says why and the dialog comes back; Cancel then asks before discarding,
#      and Escape on that question keeps the recording;
#   6. 1000 interrupted recordings among the junk: one window for them all, the report in it, never
#      a question each; Escape keeps them all; at the next start, all deleted at once.
# Screenshots stay in ARTEFACTS_DIR.
#
#   own-files.sh TIRSOLET ARTEFACTS_DIR X_RIG
set -euo pipefail
app=$1; out=$2; rig=$3
# A read-only mount that a killed run left behind would stop the artefacts being cleared.
umount "$out/solo-lectura" 2>/dev/null || true
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig
export TIRSOLET_AUDIO_DRIVER=simulated
# A home of the test's own: the save dialog starts there, and a stray file would land there.
export HOME="$out/home"
mkdir -p "$HOME"
recordings="$XDG_STATE_HOME/tirsolet"

# The program's boxes, centred across the 800x600 screen (the balloon and the menu hang from the
# icon at the right), one per line as "ID X Y WIDTH HEIGHT", the tallest first.
boxes() {
  windows 'Tirsolet' | awk '$4 > 60 && $2 + $4 / 2 > 300 && $2 + $4 / 2 < 500' | sort -k5 -n -r
}
box_count() { boxes | grep -c . || true; }
boxes_are() { [ "$(box_count)" -eq "$1" ]; }
boxes_at_least() { [ "$(box_count)" -ge "$1" ]; }
# Every box whole on the screen, its buttons included.
boxes_on_screen() {
  boxes | awk '$2 < 0 || $3 < 0 || $2 + $4 > 800 || $3 + $5 > 600 { bad = 1 } END { exit bad }'
}
# Presses `key` in the box `id` (focused first: a key pressed elsewhere goes elsewhere).
key_in() { xdotool windowfocus --sync "$1" 2>/dev/null || true; xdotool key "$2"; }
dialog() { windows ' Eliga[^"]*' | head -1; }
has_dialog() { [ -n "$(dialog)" ]; }

start_docked() {
  start_app
  wait_for 20 find_xembed_icon || fail "the icon did not dock"
}
end_app() {
  kill -TERM "$app_pid" 2>/dev/null || true
  local status=0
  wait "$app_pid" 2>/dev/null || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
# The program has handled everything sent before: once the start-up balloon has gone, its tray
# menu opens, and is closed again.
round_trip() {
  wait_for 10 no_popup || fail "the balloon did not go away"
  xdotool mousemove "$ix" "$iy" click 3
  wait_for 5 popup || fail "the menu did not open"
  xdotool key Escape
  wait_for 5 no_popup || fail "the menu did not close"
}

# An image as an interrupted recording leaves it: a 46-byte header whose sizes were never written
# (16-bit mono, 8000 Hz), then one second of samples.
interrupted() {
  printf 'RIFF\0\0\0\0WAVEfmt \x12\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0\0\0data\0\0\0\0' >"$1"
  head -c 16000 /dev/zero | tr '\0' '\021' >>"$1"
}

if [ "$(id -u)" -eq 0 ]; then
  step "1. another user's folder of recordings is refused, with a box and a line that name it"
  mkdir -p "$recordings"
  chown nobody "$recordings"
  chmod 0777 "$recordings"
  start_docked
  wait_for 10 boxes_at_least 1 || fail "no box about the folder at start"
  shot 1-folder-refused
  grep -q "$recordings.*otro usuario" "$out/tirsolet.log" ||
    fail "standard error does not name the folder and what is wrong: $(cat "$out/tirsolet.log")"
  read -r box _ <<<"$(boxes | head -1)"
  key_in "$box" Return
  wait_for 5 boxes_are 0 || fail "the box did not close"
  xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
  wait_for 10 boxes_at_least 1 || fail "no box when recording was refused"
  ! find_progress || fail "a recording started in another user's folder"
  [ -z "$(ls -A "$recordings")" ] || fail "something was made in another user's folder"
  [ "$(stat -c %a "$recordings")" = 777 ] || fail "another user's folder was changed"
  end_app
  rm -rf "$recordings"
else
  step "1. left out: only root can give a folder to another user"
fi

step "2. 2000 junk files: a report that fits the screen; Escape keeps the interrupted recording"
mkdir -p "$recordings"
chmod 0700 "$recordings"
for n in $(seq 0 1999); do echo basura >"$recordings/$n.wav"; done
interrupted "$recordings/interrumpida.wav"
start_docked
wait_for 10 boxes_are 1 || fail "expected the question with the report, saw $(box_count) boxes"
never_within 1 boxes_at_least 2 || fail "a second box came"
shot 2-report-and-question
boxes_on_screen || fail "a box does not fit on the screen: $(boxes)"
read -r question _ <<<"$(boxes)"
key_in "$question" Escape
wait_for 5 boxes_are 0 || fail "Escape did not close the question"
round_trip
! has_dialog || fail "Escape on the question opened the save dialog"
test -s "$recordings/interrumpida.wav" || fail "Escape on the question deleted the recording"
end_app

step "3. asked again at the next start; a name typed with double quotes is kept as it is"
start_docked
wait_for 10 boxes_are 1 || fail "the recording was not offered again"
read -r question _ <<<"$(boxes)"
key_in "$question" Return  # Yes is the default
wait_for 10 has_dialog || fail "Yes did not open the save dialog"
read -r id _ <<<"$(dialog)"
xdotool windowfocus --sync "$id" 2>/dev/null || true
target="$out/saved/comillas \"d\""
xdotool type --delay 15 "$target"
shot 3-quoted-name
for _ in 1 2 3; do
  xdotool key Return
  wait_for 5 test -s "$target.wav" && break
done
test -s "$target.wav" || { shot 3-not-saved; fail "not saved as $target.wav: $(ls "$out/saved")"; }
soxi -D "$target.wav" >/dev/null || fail "$target.wav is not a valid WAV"
stray=$(find "$out" "$HOME" "$PWD" -maxdepth 3 -name 'd.wav' 2>/dev/null)
[ -z "$stray" ] || fail "a file was saved under another name: $stray"
[ ! -e "$recordings/interrumpida.wav" ] || fail "the saved recording is still in $recordings"

step "4. every usual name taken: a double click still records"
wait_for 10 no_popup || true
double_click_records 1
shot 4-recording
own=$(ls "$recordings" | grep -Ev '^([0-9]{1,3}|1[0-9]{3})\.wav$' || true)
[ -n "$own" ] || fail "the recording has no file of its own among $(ls "$recordings" | wc -l) files"

step "5. a failed save: a box that says why, the dialog back; Cancel asks before discarding"
# Types $1 into the save dialog and presses Enter: a box must come, with the dialog back beneath
# it; the box is closed and its picture kept as $2.
save_fails() {
  local id box
  read -r id _ <<<"$(dialog)"
  key_in "$id" ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
  wait_for 10 boxes_at_least 1 || { shot "$2-no-box"; fail "no box after a failed save to $1"; }
  wait_for 10 has_dialog || { shot "$2-no-dialog"; fail "the dialog did not come back"; }
  shot "$2"
  [ -s "$recordings/$own" ] || fail "the recording left $recordings after a failed save"
  read -r box _ <<<"$(boxes | head -1)"
  key_in "$box" Return
  wait_for 5 boxes_are 0 || fail "the box did not close"
}
xdotool mousemove $((px + 8 + 80 + 45)) $((py + 8 + 80 + 12)) click 1
wait_for 10 has_dialog || fail "the save dialog did not appear"
ro="$out/solo-lectura"
mkdir -p "$ro"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o ro,size=64k tmpfs "$ro" 2>/dev/null; then
  trap 'umount "$ro" 2>/dev/null || true; e2e_cleanup' EXIT
  save_fails "$ro/grabacion" 5-read-only
  umount "$ro"
else
  echo "NOTE: no read-only mount here (root only): that save is left out"
fi
save_fails "$out/saved/$(printf 'n%.0s' $(seq 296))" 5-name-too-long
read -r id _ <<<"$(dialog)"
key_in "$id" Escape
wait_for 5 boxes_are 1 || { shot 5-no-question; fail "Cancel after a failed save asked nothing"; }
shot 5-discard-question
read -r question _ <<<"$(boxes)"
key_in "$question" Escape
wait_for 5 boxes_are 0 || fail "Escape did not close the question"
round_trip
! has_dialog || fail "the dialog came back after the question"
[ -s "$recordings/$own" ] || fail "Escape on the question deleted the recording"
end_app

step "6. 1000 interrupted recordings: one window; Escape keeps them; then all deleted at once"
interrupted "$out/tmp/interrumpida.wav"
# One writer for all thousand copies: a process per file would cost seconds on a loaded machine.
(cd "$recordings" && tee $(printf 'i%d.wav ' $(seq 1000)) <"$out/tmp/interrumpida.wav" >/dev/null)
interrupted_count() { find "$recordings" -name 'i*.wav' | wc -l; }
# The window of the recordings (the one kept in step 5 among them), the report of the junk in it.
start_docked
wait_for 15 boxes_are 1 || { shot 6-boxes; fail "expected one window, saw $(box_count)"; }
never_within 1 boxes_at_least 2 || fail "more than one window"
shot 6-window
boxes_on_screen || fail "the window does not fit on the screen: $(boxes)"
read -r window _ <<<"$(boxes)"
key_in "$window" Escape
wait_for 5 boxes_are 0 || fail "Escape did not close the window"
round_trip
! has_dialog || fail "Escape on the window opened the save dialog"
[ "$(interrupted_count)" -eq 1000 ] || fail "Escape lost recordings: $(interrupted_count) left"
end_app
start_docked
wait_for 15 boxes_are 1 || fail "the recordings were not offered again"
read -r window _ <<<"$(boxes)"
# From the list, all of it selected: past "Guardar" and "Conservar" to "Borrar", then "Aceptar".
key_in "$window" Tab
xdotool key Tab Tab space
wait_for 5 settled "$window" || true
shot 6-all-to-delete
xdotool key Return
wait_for 5 boxes_are 0 || fail "Aceptar did not close the window"
wait_for 10 value_is -eq 0 interrupted_count || fail "$(interrupted_count) recordings were not deleted"
! has_dialog || fail "deleting them all opened the save dialog"
[ "$(ls "$recordings" | wc -l)" -eq 2000 ] || fail "the junk was touched: $(ls "$recordings" | wc -l) files"
end_app
echo "PASS"
