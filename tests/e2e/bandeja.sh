#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Records from the tray like a person: the icon docks with its balloon, a double click starts a
# recording, the progress window counts, "Detener" opens the save dialog, a typed path keeps the
# recording, and "Salir de Tirsolet" ends the program. Screenshots stay in ARTEFACTS_DIR.
#
#   bandeja.sh TIRSOLET ARTEFACTS_DIR X_RIG [PULSE_RIG PULSE_DIR]
#
# With a PulseAudio rig (and PULSE_SERVER naming its server) the program records a tone played
# into it; without, it records the simulated driver's sine.
set -euo pipefail
app=$1; out=$2; rig=$3; pulse_rig=${4:-}; pulse_dir=${5:-}
rm -rf "$out"; mkdir -p "$out/tmp" "$out/guardadas"
state="$out/rig"

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

. "$(dirname "$0")/../rigs/wait-for.sh"

app_pid=""
tone_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$tone_pid" ]; then kill -- "-$tone_pid" 2>/dev/null || true; fi
  "$rig" stop "$state" || true
}
trap cleanup EXIT

"$rig" start "$state"
# shellcheck disable=SC1091
. "$state/env"; export DISPLAY
export XDG_STATE_HOME="$out/state" XDG_RUNTIME_DIR="$out/runtime" XDG_CONFIG_HOME="$out/config"
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "$pulse_rig" ] && [ -n "${PULSE_SERVER:-}" ]; then
  unset TIRSOLET_AUDIO_DRIVER
  # A 440 Hz tone for the whole test, in a process group of its own.
  TMPDIR="$out" setsid "$pulse_rig" tone "$pulse_dir" 440 60 0.5 >/dev/null 2>&1 &
  tone_pid=$!
  echo "recording from PulseAudio at $PULSE_SERVER"
else
  export TIRSOLET_AUDIO_DRIVER=${TIRSOLET_AUDIO_DRIVER:-simulated}
  echo "recording from the simulated driver"
fi

shot() { import -window root "$out/$1.png"; }

# Viewable windows whose name matches the extended regular expression $1 (whole name), one per
# line as "ID X Y WIDTH HEIGHT".
# xwininfo prints names in the locale's encoding: a UTF-8 locale, whatever the caller's, so that
# titles such as " Eliga dónde ..." come out as they are.
windows() {
  local id
  for id in $(LC_ALL=C.UTF-8 xwininfo -root -tree 2>/dev/null | grep -E "^ *0x[0-9a-f]+ \"$1\":" | awk '{ print $1 }'); do
    # A window may vanish between the two queries: it is then simply not listed.
    { LC_ALL=C.UTF-8 xwininfo -id "$id" 2>/dev/null || true; } | awk -v id="$id" '
      /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
      /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print id, x, y, w, h }'
  done
}
has_window() { [ -n "$(windows "$1")" ]; }
# The docked icon (22 pixels wide) and the progress window, kept for the steps that use them.
find_icon() { icon=$(windows 'Tirsolet' | awk '$4 <= 32' | head -1); [ -n "$icon" ]; }
find_progress() { progress_window=$(windows ' Tirsolet' | head -1); [ -n "$progress_window" ]; }
# The program's own popups (balloon, menu) are named "Tirsolet"; the icon is 22 pixels wide.
popup() { windows 'Tirsolet' | awk '$4 > 60' | grep -q .; }
no_popup() { ! popup; }

label_hash() {  # the pixels of the progress window's position label
  import -window "$1" png:- | convert png:- -crop 130x14+24+28 +repage png:- | md5sum
}
label_changed() { [ "$(label_hash "$1")" != "$2" ]; }

step "start: the icon docks, the balloon shows and goes, no window"
"$app" >"$out/tirsolet.log" 2>&1 &
app_pid=$!
wait_for 20 find_icon || fail "the icon did not dock"
read -r _ ix iy iw ih <<<"$icon"
ix=$((ix + iw / 2)); iy=$((iy + ih / 2))
echo "icon at $ix,$iy"
wait_for 10 popup || fail "no start-up balloon"
shot 1-globo
if has_window ' Tirsolet'; then fail "a window is shown at start"; fi
wait_for 10 no_popup || fail "the balloon did not go away"

step "double click starts a recording; the label advances"
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
started=$SECONDS
wait_for 10 find_progress || fail "the progress window did not appear"
read -r progress px py _ <<<"$progress_window"
first=$(label_hash "$progress")
wait_for 10 label_changed "$progress" "$first" || fail "the position label does not advance"
shot 2-progreso

step "the menu while recording"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 popup || fail "the menu did not open"
shot 3-menu-grabando
xdotool key Escape
wait_for 5 no_popup || fail "the menu did not close"

step "Detener, then a name in the save dialog"
sleep 1
xdotool mousemove $((px + 8 + 80 + 45)) $((py + 8 + 80 + 12)) click 1
recorded=$((SECONDS - started))
wait_for 10 has_window ' Eliga[^"]*' || fail "the save dialog did not appear"
shot 4-dialogo
target="$out/guardadas/prueba"
xdotool type --delay 15 "$target"
xdotool key Return
wait_for 10 test -s "$target.wav" || fail "the recording was not saved as $target.wav"
[ -z "$(ls -A "$XDG_STATE_HOME/tirsolet")" ] || fail "the recordings folder is not empty: $(ls -A "$XDG_STATE_HOME/tirsolet")"

step "the saved file"
duration=$(soxi -D "$target.wav") || fail "not a valid WAV file"
echo "recorded about ${recorded}s; the file holds ${duration}s"
awk -v d="$duration" -v r="$recorded" 'BEGIN { exit !(d >= r - 2.5 && d <= r + 1.5) }' ||
  fail "the file holds ${duration}s for about ${recorded}s of recording"
rms=$(sox "$target.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
echo "RMS amplitude $rms"
awk -v a="$rms" 'BEGIN { exit !(a > 0.05) }' || fail "the recording holds no signal (RMS $rms)"

step "exit through the menu"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 popup || fail "the menu did not open"
xdotool key Up Return
wait_for 10 sh -c "! kill -0 $app_pid" || fail "the program did not end"
status=0; wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

step "ended from outside while recording: the recording is finished and kept"
"$app" >>"$out/tirsolet.log" 2>&1 &
app_pid=$!
wait_for 20 has_window 'Tirsolet' || fail "the icon did not dock again"
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
wait_for 10 has_window ' Tirsolet' || fail "the progress window did not appear"
sleep 1.5
kill -TERM "$app_pid"
status=0; wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status after SIGTERM"
kept=$(ls "$XDG_STATE_HOME"/tirsolet/*.wav) || fail "no recording was kept in $XDG_STATE_HOME/tirsolet"
soxi -D "$kept" >/dev/null || fail "the kept recording $kept is not a valid WAV file"
grep -q "queda en $kept" "$out/tirsolet.log" || fail "the program did not say where the recording is"
echo "PASS"
