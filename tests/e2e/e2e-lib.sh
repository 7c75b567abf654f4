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
monitor_pid=""
e2e_cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$monitor_pid" ]; then kill "$monitor_pid" 2>/dev/null || true; fi
  if [ -n "$tone_pid" ]; then kill -- "-$tone_pid" 2>/dev/null || true; fi
  if declare -F rig_stop >/dev/null; then rig_stop || true; fi
}

e2e_prepare() {
  # The last run's artefacts stay beside, as ARTEFACTS_DIR.before: when a test passes on its second
  # run, the screenshots and logs of the first are still there.
  rm -rf "$out.before"
  if [ -e "$out" ]; then mv "$out" "$out.before"; fi
  mkdir -p "$out/tmp" "$out/saved"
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

# The input and the pictures, on an X server (xdotool, ImageMagick's import). A script on another
# display server (tray-shell.sh on Wayland) redefines these after sourcing this file.
# pointer_click X Y BUTTON [COUNT]: COUNT clicks (a double click with 2) at a point of the screen.
pointer_click() { xdotool mousemove "$1" "$2" click --repeat "${4:-1}" --delay 80 "$3"; }
pointer_move() { xdotool mousemove "$1" "$2"; }
press_keys() { xdotool key "$@"; }
type_text() { xdotool type --delay 15 "$1"; }
focus_window() { xdotool windowfocus --sync "$1" 2>/dev/null || true; }
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ]; }
root_png() { import -window root png:-; }
window_png() { import -window "$1" png:-; }

shot() { root_png >"$out/$1.png"; }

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
  window_png "$1" | convert png:- -crop 130x14+24+28 +repage png:- | md5sum
}
label_changed() { [ "$(label_hash "$1")" != "$2" ]; }

start_app() {
  "$app" >>"$out/tirsolet.log" 2>&1 &
  app_pid=$!
}

# Waits for the program to end; fails unless its status is $1 (default 0).
wait_app_end() {
  local expected=${1:-0} status=0
  wait_for 10 none_running "$app_pid" || fail "the program did not end"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq "$expected" ] || fail "the program ended with status $status"
}

# A double click with mouse button $1 (1 left, 2 middle) on the icon at ix, iy starts a
# recording: the progress window appears and its position label advances. Sets started (in
# SECONDS), progress, px and py.
double_click_records() {
  pointer_click "$ix" "$iy" "$1" 2
  started=$SECONDS
  wait_for 10 find_progress || fail "the progress window did not appear"
  read -r progress px py _ <<<"$progress_window"
  # Under a compositing window manager a window is mapped before it is drawn: the label's first
  # picture is taken once the window is drawn, so that its drawing is not taken for the count.
  wait_for 5 settled "$progress" || true
  local first
  first=$(label_hash "$progress")
  wait_for 10 label_changed "$progress" "$first" || fail "the position label does not advance"
  # For the pictures: a compositing window manager puts the window's drawing on the screen a
  # frame later.
  wait_for 3 on_screen "$progress" "$px" "$py" || true
}
# The recording in progress: the newest file in the recordings folder. Sets recording.
recording_in_progress() {
  local f
  recording=""
  for f in "$XDG_STATE_HOME"/tirsolet/*.wav; do
    [ -f "$f" ] || continue
    if [ -z "$recording" ] || [ "$f" -nt "$recording" ]; then recording=$f; fi
  done
  [ -n "$recording" ]
}
# How long the recording in progress is, in seconds, by its header, which the program rewrites
# after every buffer it appends (as it then shows the buffer's time in the progress window).
recorded_seconds() { recording_in_progress && soxi -D "$recording" 2>/dev/null; }
# The recording in progress holds at least $1 whole seconds of audio: the data size in its header
# against the byte rate in its format chunk, read with od, which costs a loaded machine far less
# than sox ten times a second (the test's rig plays its audio meanwhile).
recorded_at_least() {
  local format data
  recording_in_progress || return 1
  # The format chunk's size, then its fields up to the byte rate (a 16-bit pair reads as one).
  read -r -a format < <(od -An -tu4 -j16 -N16 "$recording") && [ "${#format[@]}" -eq 4 ] || return 1
  # The data chunk's size, behind the format chunk and the data chunk's identifier.
  data=$(od -An -tu4 -j$((20 + format[0] + 4)) -N4 "$recording") || return 1
  data=${data// /}
  [ -n "$data" ] && [ "${format[3]}" -gt 0 ] && [ "$data" -ge $(($1 * format[3])) ]
}
# Waits until the recording in progress holds $1 whole seconds of audio; fails if it does not get
# there.
wait_recorded() {
  wait_for $(($1 + 10)) recorded_at_least "$1" ||
    fail "the recording did not reach $1 s (it holds $(recorded_seconds || echo none))"
}
# The screen shows window $1, whose top left corner is at $2, $3, as the window is drawn.
on_screen() {
  local drawn
  drawn=$(window_png "$1" | convert png:- -format '%wx%h %#' info:)
  [ "$(root_png | convert png:- -crop "${drawn%% *}+$2+$3" +repage -format '%wx%h %#' info:)" = "$drawn" ]
}

# "Detener", then the path $1 typed into the save dialog: the recording is saved as $1.wav (or, when
# given, $2.wav: where the typed name leads) and nothing is left in the recordings folder. Sets
# recorded (seconds of recording).
stop_and_save() {
  local target=${2:-$1} dialog
  pointer_click $((px + 8 + 80 + 45)) $((py + 8 + 80 + 12)) 1
  recorded=$((SECONDS - started))
  # KDE's dialog starts helpers of its own: on a busy machine it may take well over 10 s.
  wait_for 30 has_window ' Eliga[^"]*' || fail "the save dialog did not appear"
  dialog=$(windows ' Eliga[^"]*' | head -1 | awk '{ print $1 }')
  # Typed before the dialog has the keyboard and is drawn, the name goes nowhere (seen with the
  # GTK dialog under xfwm4).
  focus_window "$dialog"
  wait_for 5 has_focus "$dialog" || fail "the save dialog did not get the keyboard"
  # A new dialog fills its folder's view in the background: under AddressSanitizer, beside other
  # rigs, that was seen to take more than 5 s.
  wait_for 20 settled "$dialog" || fail "the save dialog is not drawn"
  shot "${shot_prefix:-}dialogo"
  type_text "$1"
  # The GTK dialog completes the typed name as it comes: Return goes once that is drawn, and a
  # Return it took for the completion is pressed again, as a person would, and said.
  wait_for 5 settled "$dialog" || true
  press_keys Return
  if ! wait_for 5 test -s "$target.wav" && has_window ' Eliga[^"]*'; then
    echo "NOTE: the save dialog took the first Return for itself; pressed again"
    press_keys Return
  fi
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
    press_keys Escape
    wait_for 5 no_popup || fail "the save dialog's pop-up stayed"
  fi
}
no_save_dialog() { ! has_window ' Eliga[^"]*'; }
# The window $1 looks as it did at the last call for it: drawn, and nothing moves in it.
settled_hash=""
settled() {
  local now
  now=$(window_png "$1" | md5sum)
  [ "$now" = "$settled_hash" ] && return 0
  settled_hash=$now
  return 1
}

# The window $1 stands still: its place and size on the screen read the same twice in a row. Sets
# geometry: "X Y WIDTH HEIGHT".
settled_geometry=""
geometry_settled() {
  geometry=$(LC_ALL=C.UTF-8 xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { if (w) print x, y, w, h }')
  [ -n "$geometry" ] || return 1
  [ "$1 $geometry" = "$settled_geometry" ] && return 0
  settled_geometry="$1 $geometry"
  return 1
}

# What a process keeps running while idle: its threads by name ("thread NAME") and the inodes
# its inotify descriptors watch ("watch ino:HEX", from their fdinfo), one per line, sorted. Sets
# idle_state.
idle_state_of() {
  local pid=$1 fd
  [ -d "/proc/$pid/task" ] || return 1
  idle_state=$({
    sed 's/^/thread /' /proc/"$pid"/task/*/comm 2>/dev/null
    for fd in /proc/"$pid"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "anon_inode:inotify" ] || continue
      sed -n 's/^inotify wd:[0-9a-f]* \(ino:[0-9a-f]*\) .*/watch \1/p' "/proc/$pid/fdinfo/${fd##*/}"
    done
  } | LC_ALL=C sort)
}
# The program is as idle as $1 (a state given by idle_state_of) says.
idle_as() { idle_state_of "$app_pid" && [ "$idle_state" = "$1" ]; }
# Waits until the program is as idle as $1 says (a thread that is ending takes a moment); else
# fails with $2 and what differs.
wait_idle_as() {
  wait_for 10 idle_as "$1" ||
    fail "$2: $(diff <(echo "$1") <(echo "$idle_state") | grep '^[<>]' | tr '\n' ' ')"
}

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

# The session bus as the program's tray host and notification service see it: dbus-monitor logs
# into $out/bus.log every Notify call, every call to a StatusNotifierItem and to its D-Bus menu.
bus_monitor_start() {
  dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
    "interface='org.kde.StatusNotifierItem'" "interface='com.canonical.dbusmenu'" \
    >"$out/bus.log" 2>&1 &
  monitor_pid=$!
  wait_for 5 grep -q NameAcquired "$out/bus.log" || fail "dbus-monitor did not start"
}
# Every method call on the session bus, into $out/$1 (a log of its own).
bus_calls_start() {
  dbus-monitor --session "type='method_call'" >"$out/$1" 2>&1 &
  monitor_pid=$!
  wait_for 5 grep -q NameAcquired "$out/$1" || fail "dbus-monitor did not start"
}
# The unique bus names of the program's connections.
program_bus_names() {
  local name pid
  for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      grep -o '[0-9]*' | tail -1) || continue
    [ "$pid" = "$app_pid" ] && echo "$name"
  done
}
# The program's calls in the bus log $1 from its line $2 on, by method: "COUNT MEMBER" per line.
program_calls_since() {
  local names
  names=$(program_bus_names | paste -sd '|')
  [ -n "$names" ] || return 0
  { tail -n +"$2" "$out/$1" | grep -aE "^method call .* sender=($names) " || true; } |
    sed 's/.*member=//' | sort | uniq -c | sort -rn
}
# How many times something was sent: notifications, openings of the menu by the host.
notifications_sent() { grep -c 'member=Notify$' "$out/bus.log" || true; }
menus_opened() { grep -c 'member=AboutToShow' "$out/bus.log" || true; }
# The start-up balloon as a notification: its title, both lines of its text, 6000 ms, the icon.
check_balloon_notification() {
  grep -q 'string "Tirsolet"' "$out/bus.log" || fail "the notification has no title Tirsolet"
  grep -q 'string "Para comenzar a grabar puede hacer$' "$out/bus.log" ||
    fail "the notification's text is not the balloon's"
  grep -q '^doble clic en el icono de Tirsolet"' "$out/bus.log" ||
    fail "the notification's second line is not the balloon's"
  grep -q 'int32 6000' "$out/bus.log" || fail "the notification does not last 6000 ms"
  grep -q 'string "image-data"' "$out/bus.log" || fail "the notification carries no icon"
}
