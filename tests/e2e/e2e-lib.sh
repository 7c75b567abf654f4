# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts: the program used like a person on a real X server, through
# a real tray, with xdotool; screenshots kept in the artefacts directory.
#
# The script sets `app` (the program) and `out` (the artefacts directory), calls e2e_prepare,
# starts its rig, then e2e_private_env with the rig's environment loaded. It may define
# `rig_stop`, run by the exit trap.

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

# shellcheck disable=SC1091
. "$(dirname "${BASH_SOURCE[0]}")/../rigs/wait-for.sh"

app_pid=""
tone_pid=""
e2e_cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$tone_pid" ]; then kill -- "-$tone_pid" 2>/dev/null || true; fi
  if declare -F rig_stop >/dev/null; then rig_stop || true; fi
}

e2e_prepare() {
  rm -rf "$out"; mkdir -p "$out/tmp" "$out/saved"
  trap e2e_cleanup EXIT
}

# Directories of the program's own, inside the artefacts, so that it never reads or writes the
# user's: temporary files, runtime (its one-instance socket), configuration (start at login) and
# state. Without a session bus of the rig's, none: the program is not to reach one of the caller's.
e2e_private_env() {
  export TMPDIR="$out/tmp" XDG_RUNTIME_DIR="$out/runtime" XDG_CONFIG_HOME="$out/config"
  export XDG_STATE_HOME="$out/state"
  mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  if [ -z "${rig_has_bus:-}" ]; then
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$out/no-session-bus"
  fi
}

# The usual start of a script on the X rig `rig`: a clean artefacts directory, the rig started
# (with the given options) and stopped at exit, its display and the program's own directories.
e2e_start_x_rig() {
  state="$out/rig"
  rig_stop() { "$rig" stop "$state"; }
  e2e_prepare
  "$rig" start "$state" "$@"
  # shellcheck disable=SC1091
  . "$state/env"; export DISPLAY
  e2e_private_env
}

# Audio: a 440 Hz tone played into the private PulseAudio server when PULSE_SERVER names it,
# else the simulated driver's sine.
e2e_audio() {
  local pulse_rig=${1:-} pulse_dir=${2:-}
  if [ -n "$pulse_rig" ] && [ -n "${PULSE_SERVER:-}" ]; then
    unset TIRSOLET_AUDIO_DRIVER
    # A tone for the whole test, in a process group of its own.
    TMPDIR="$out" setsid "$pulse_rig" tone "$pulse_dir" 440 60 0.5 >/dev/null 2>&1 &
    tone_pid=$!
    echo "recording from the audio server at $PULSE_SERVER"
  else
    export TIRSOLET_AUDIO_DRIVER=${TIRSOLET_AUDIO_DRIVER:-simulated}
    echo "recording from the simulated driver"
  fi
}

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

# The icon docked in an XEmbed tray (a window 22 pixels wide); sets icon, and ix, iy: its centre.
find_xembed_icon() {
  icon=$(windows 'Tirsolet' | awk '$4 <= 32' | head -1)
  [ -n "$icon" ] || return 1
  local x y w h
  read -r _ x y w h <<<"$icon"
  ix=$((x + w / 2)); iy=$((y + h / 2))
}
# On the StatusNotifierItem rig (tests/rigs/sni-rig.sh): an item is registered with the watcher.
registered() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    RegisteredStatusNotifierItems 2>/dev/null | grep -q "'"
}
# The icon drawn by the rig's host, which draws its icons at the end of its bar (--end); ours is
# the only one. Sets ix, iy.
find_sni_icon() {
  registered || return 1
  local bar x y w h colours
  bar=$(windows 'gtk-sni-tray-standalone' | awk '$4 > 100' | head -1)
  [ -n "$bar" ] || return 1
  read -r _ x y w h <<<"$bar"
  ix=$((x + w - h / 2)); iy=$((y + h / 2))
  # Drawn: more than the bar's background there.
  colours=$(import -window root png:- | convert png:- -crop 16x16+$((ix - 8))+$((iy - 8)) +repage \
    -format %k info:)
  [ "$colours" -gt 4 ]
}
# The rig host's menu: a window of the host's below its bar.
host_menu() { windows 'gtk-sni-tray-standalone' | awk '$3 >= 20 && $4 > 60' | grep -q .; }
no_host_menu() { ! host_menu; }
# The progress window, kept for the steps that use it.
find_progress() { progress_window=$(windows ' Tirsolet' | head -1); [ -n "$progress_window" ]; }
# The program's own pop-ups (its balloon, Qt's menu) are named "Tirsolet"; the icon is 22 wide.
popup() { windows 'Tirsolet' | awk '$4 > 60' | grep -q .; }
no_popup() { ! popup; }
# The program's own balloon: "ID X Y WIDTH HEIGHT" of the first pop-up.
balloon_window() { windows 'Tirsolet' | awk '$4 > 60' | head -1; }

label_hash() {  # the pixels of the progress window's position label
  import -window "$1" png:- | convert png:- -crop 130x14+24+28 +repage png:- | md5sum
}
label_changed() { [ "$(label_hash "$1")" != "$2" ]; }

start_app() {
  "$app" >>"$out/tirsolet.log" 2>&1 &
  app_pid=$!
}

# Waits for the program to end; fails unless its status is $1 (default 0).
wait_app_end() {
  local expected=${1:-0} status=0
  wait_for 10 sh -c "! kill -0 $app_pid" || fail "the program did not end"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq "$expected" ] || fail "the program ended with status $status"
}

# A double click with mouse button $1 (1 left, 2 middle) on the icon at ix, iy starts a
# recording: the progress window appears and its position label advances. Sets started (in
# SECONDS), progress, px and py.
double_click_records() {
  xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 "$1"
  started=$SECONDS
  wait_for 10 find_progress || fail "the progress window did not appear"
  read -r progress px py _ <<<"$progress_window"
  local first
  first=$(label_hash "$progress")
  wait_for 10 label_changed "$progress" "$first" || fail "the position label does not advance"
}

# "Detener", then the path $1 typed into the save dialog: the recording is saved as $1.wav and
# nothing is left in the recordings folder. Sets recorded (seconds of recording).
stop_and_save() {
  local target=$1 dialog
  xdotool mousemove $((px + 8 + 80 + 45)) $((py + 8 + 80 + 12)) click 1
  recorded=$((SECONDS - started))
  wait_for 10 has_window ' Eliga[^"]*' || fail "the save dialog did not appear"
  shot "${shot_prefix:-}dialogo"
  dialog=$(windows ' Eliga[^"]*' | head -1 | awk '{ print $1 }')
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool type --delay 15 "$target"
  xdotool key Return
  wait_for 10 test -s "$target.wav" || fail "the recording was not saved as $target.wav"
  [ -z "$(ls -A "$XDG_STATE_HOME/tirsolet")" ] ||
    fail "the recordings folder is not empty: $(ls -A "$XDG_STATE_HOME/tirsolet")"
  wait_for 10 no_save_dialog || fail "the save dialog stayed"
  # Seen on slow runs (AddressSanitizer): the file name's completer pops up after the dialog has
  # gone, offering the file just saved, and grabs the pointer, so that the next click only
  # closes it. A person dismisses it; so does the test, saying so, and keeps its picture.
  if ! wait_for 3 no_popup; then
    echo "NOTE: a completer pop-up of the save dialog stayed after it closed; dismissed"
    shot "${shot_prefix:-}popup-after-saving"
    xdotool key Escape
    wait_for 5 no_popup || fail "the save dialog's pop-up stayed"
  fi
}
no_save_dialog() { ! has_window ' Eliga[^"]*'; }

# The saved file, read by sox: about as long as the recording, and not silent.
check_saved() {
  local file=$1 duration rms
  duration=$(soxi -D "$file") || fail "not a valid WAV file"
  echo "recorded about ${recorded}s; the file holds ${duration}s"
  awk -v d="$duration" -v r="$recorded" 'BEGIN { exit !(d >= r - 2.5 && d <= r + 1.5) }' ||
    fail "the file holds ${duration}s for about ${recorded}s of recording"
  rms=$(sox "$file" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  echo "RMS amplitude $rms"
  awk -v a="$rms" 'BEGIN { exit !(a > 0.05) }' || fail "the recording holds no signal (RMS $rms)"
}

# The program's own balloon hangs from the icon at ix, iy (an XEmbed tray at the top): its top
# edge just below the icon, the icon's centre within its width.
balloon_at_icon() {
  local b bx by bw
  b=$(balloon_window)
  [ -n "$b" ] || return 1
  read -r _ bx by bw _ <<<"$b"
  [ "$by" -gt "$iy" ] && [ "$by" -le $((iy + 14)) ] && [ "$bx" -le "$ix" ] && [ $((bx + bw)) -ge "$ix" ]
}
