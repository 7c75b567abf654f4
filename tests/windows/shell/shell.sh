#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program used like a person would, under wine on an X server with a tray host
# (tests/rigs/wine-desktop-rig.sh), with xdotool. The program tells what it does, and where the
# buttons a person clicks are, through the file named by TIRSOLET_STATE_FILE; the steps wait for
# those lines and for the windows on the X server, never for fixed times.
#
#   shell.sh CASE PROGRAM RIG_DIR OUT_DIR [PULSE_DIR]
#
# CASE is one of:
#   records       the icon docks, its menu has its pictures; a left double click records from the
#                 private PulseAudio server (PULSE_DIR) through wine's winmm, a middle one while
#                 recording does nothing; "Detener", a name typed into the save dialog without
#                 extension: the saved .wav holds the tone; "Salir de Tirsolet" ends the program
#   options       the options window: another format is the next recording's (started with a
#                 middle double click); the check box writes the Run value with the program's
#                 quoted path and removes it; the about box shows, and Enter hides it
#   one-instance  a second start shows the running one's balloon and ends, with no second icon
#   error-box     a recording that cannot start (no audio server) shows "Se produjo un error
#                 imprevisto..." in a box that does not block: the menu still works and ends
#                 the program
#   session-end   the session ends while recording (wineboot --end-session): the recording is
#                 finished in the recordings folder, and the next start offers it and saves it
#                 under a name typed alone, in the user's Music folder where the dialog starts
#
# Screenshots go to OUT_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rigs=$(cd "$here/../../rigs" && pwd)
[ $# -ge 4 ] || { sed -n 9p "$0" >&2; exit 2; }
case_name=$1 program=$2 rig=$3 out=$4 pulse_dir=${5:-}
. "$rigs/wait-for.sh"

fail() { echo "FAIL: $*" >&2; [ -f "$state" ] && sed 's/^/  state: /' "$state" >&2; exit 1; }
step() { echo "--- $*"; }

rm -rf "$out"; mkdir -p "$out/saved"
state="$out/state.txt"
# shellcheck disable=SC1091
set -a; . "$rig/env"; set +a
export TIRSOLET_STATE_FILE="Z:$state"
if [ -n "$pulse_dir" ]; then export PULSE_SERVER="unix:$pulse_dir/pulse/native"; fi
# A Windows path of a Linux one: wine's drive Z: is the Linux root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

app_pid="" tone_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$tone_pid" ]; then kill -- "-$tone_pid" 2>/dev/null || true; fi
  # Whatever this case left running in the prefix (a box, a second instance).
  wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

shot() { import -window root "$out/$1.png"; }
has_state() { grep -qxE "$1" "$state" 2>/dev/null; }
count_state() { grep -cxE "$1" "$state" 2>/dev/null || true; }
wait_state() { wait_for "${2:-20}" has_state "$1" || fail "waited for \"$1\""; }
# The centre of a control the program named: "NAME X Y" (the last such line).
where() { grep -E "^$1 [0-9]+ [0-9]+$" "$state" | tail -1 | awk '{ print $2, $3 }'; }

# The docked icons: explorer's windows inside trayer's panel, one per line as "X Y W H".
icons() {
  xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { inpanel = 1; next }
    inpanel && /^     0x/ { inpanel = 0 }
    inpanel && /\("explorer.exe" "explorer.exe"\)/ {
      split($(NF - 1), size, /[x+]/); split($NF, at, /\+/); print at[2], at[3], size[1], size[2] }'
}
docked() { [ "$(icons | wc -l)" -ge 1 ]; }
find_icon() {
  local x y w h
  read -r x y w h <<<"$(icons | head -1)"
  ix=$((x + w / 2)); iy=$((y + h / 2))
}
# The tray menu: the program's window without a name that is viewable and wider than 100 pixels.
menu_open() {
  local id
  for id in $(xwininfo -root -tree | awk '/\(has no name\): \("tirsolet.exe"/ { print $1 }'); do
    xwininfo -id "$id" | grep -q 'IsViewable' && xwininfo -id "$id" | awk '/Width:/ { exit !($2 > 100) }' &&
      return 0
  done
  return 1
}
# Opens the menu and chooses with the keys given (Down Return: the first entry, Up Return: the
# last).
menu() {
  local menus
  menus=$(count_state 'menu')
  xdotool mousemove "$ix" "$iy" click 3
  wait_for 10 sh -c "[ \$(grep -cx menu '$state') -gt $menus ]" || fail "the menu did not open"
  wait_for 10 menu_open || fail "the menu is not on the screen"
  [ "${1:-}" != shot ] || { shift; shot "$1"; shift; }
  xdotool key "$@"
}

recordings_folder() { ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/tirsolet 2>/dev/null; }
# Starts the program; with "keep", the recordings that an earlier run left are kept (and offered).
start_program() {
  [ "${1:-}" = keep ] || rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/tirsolet
  if [ -n "${program_locale:-}" ]; then
    LC_ALL=$program_locale wine "$program" >>"$out/tirsolet.log" 2>&1 &
  else
    wine "$program" >>"$out/tirsolet.log" 2>&1 &
  fi
  app_pid=$!
  wait_state 'icono agregado' 30
  wait_state 'globo'
  wait_for 30 docked || fail "the icon did not dock in the tray"
  find_icon
}
end_program() {
  menu Up Return
  wait_state 'saliendo'
  wait_for 20 sh -c "! kill -0 $app_pid" || fail "the program did not end"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ $status -eq 0 ] || fail "the program ended with status $status"
  has_state 'fin' || fail "the program did not end its message loop"
}

# A recording: a double click with button $1 on the icon, until the level events reach $2 seconds.
record_until() {
  local recordings
  recordings=$(count_state 'grabacion en .*')
  xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 "$1"
  wait_state 'grabando'
  started=$(date +%s%N)
  wait_state "nivel [0-9]+ Posicion: $2 segs\." 30
  [ "$(count_state 'grabacion en .*')" -eq $((recordings + 1)) ] || fail "not one recording started"
}
# "Detener", then the name $1 typed (a Windows path, no extension) into the save dialog; the
# recording is to arrive as the file $2.
stop_and_save() {
  local x y
  read -r x y <<<"$(where detener)"
  xdotool mousemove "$x" "$y" click 1
  ended=$(date +%s%N)
  wait_state 'detenida'
  save_as "$1" "$2"
}
# The question box of the program's, titled "Tirsolet": its window.
question_box() {
  local id
  for id in $(xwininfo -root -tree | awk '/"Tirsolet": \("tirsolet.exe"/ { print $1 }'); do
    xwininfo -id "$id" | grep -q IsViewable && { box=$id; return 0; }
  done
  return 1
}
# Answers the question box with the key $1 (Return: its default button; y: Yes).
answer() {
  wait_for 10 question_box || fail "no question box"
  question_box
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key "$1"
}
# The name $1 typed into the save dialog; the recording is to arrive as the file $2. With
# overwrite=yes, the question before that file is replaced comes and is answered yes.
save_as() {
  local dialog x y w h
  wait_state 'dialogo guardar'
  wait_for 20 sh -c "xwininfo -root -tree | grep -q '\" Eliga d'" || fail "no save dialog"
  dialog=$(xwininfo -root -tree | awk '/" Eliga d/ { print $1; exit }')
  wait_for 10 sh -c "xwininfo -id $dialog | grep -q IsViewable" || fail "the dialog is not shown"
  # The name field, at the dialog's bottom right.
  read -r x y w h <<<"$(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ { x = $NF }
    /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x, y, w, h }')"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool mousemove $((x + w - 283)) $((y + h - 41)) click 1
  shot "${shot_prefix:-}save-dialog"
  # A proposed name is replaced, as a person selects it before typing another.
  xdotool key End shift+Home
  xdotool type --delay 15 "$1"
  xdotool key Return
  wait_state 'dialogo aceptado .*'
  if [ -n "${overwrite:-}" ]; then
    wait_state "pregunta $(basename "$2" | sed 's/\./\\./g') ya existe\\. ¿Quiere reemplazarlo\\?"
    wait_for 10 question_box || fail "no question before replacing the file"
    shot "${shot_prefix:-}overwrite-question"
    # No is its default button.
    answer y
  fi
  saved() { [ -f "$1" ] && python3 -c 'import sys, wave; wave.open(sys.argv[1]).getnframes()' "$1"; }
  wait_for 20 saved "$2" || fail "the recording did not arrive as $2"
}

case "$case_name" in
  records)
    [ -n "$pulse_dir" ] || fail "records needs the PulseAudio rig's folder"
    step "the icon docks, with its balloon"
    # A user whose decimal separator is a comma (wine's own locale data; the tools here keep
    # theirs): the position shows it.
    program_locale=es_ES.UTF-8
    start_program
    shot tray
    step "the menu, with its pictures"
    menu shot menu Escape
    wait_state 'menu cerrado'
    step "a left double click records the tone"
    setsid "$rigs/pulse-rig.sh" tone "$pulse_dir" 440 30 0.5 >/dev/null 2>&1 &
    tone_pid=$!
    wait_for 10 sh -c 'pactl list short sink-inputs | grep -q .' || fail "the tone does not play"
    record_until 1 '1,00'
    shot progress
    step "a middle double click while recording does nothing"
    xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 2
    wait_for 10 sh -c "[ \$(grep -cx 'doble clic' '$state') -ge 2 ]" || fail "no second double click"
    menu shot menu-recording Escape
    wait_state "nivel [0-9]+ Posicion: 3,00 segs\." 30
    [ "$(count_state 'grabacion en .*')" -eq 1 ] || fail "the double click started a second recording"
    step "Detener, a name without extension: the file holds the tone"
    stop_and_save "$(windows_path "$out/saved/uno")" "$out/saved/uno.wav"
    kill -- "-$tone_pid" 2>/dev/null || true; tone_pid=""
    # The recorded time: at least the 3 s that the level events reported; at most the time from
    # the opening to the click, with room for the test's polling and a stop slowed by load.
    seconds=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$out/saved/uno.wav")
    wall=$(( (ended - started) / 1000000 ))
    echo "recorded $seconds s; from the opening, as the test saw it, to the click on Detener $wall ms"
    python3 "$here/../capture/check-tone.py" "$out/saved/uno.wav" "$seconds" 440
    python3 -c 'import sys; s, w = float(sys.argv[1]), int(sys.argv[2]) / 1000
sys.exit(0 if 3.0 <= s <= w + 1.5 else f"{s} s recorded, 3 s to {w + 1.5:.2f} s expected")' "$seconds" "$wall"
    has_state 'globo quitado' || fail "the balloon was not taken away after its 6 s"
    step "Salir de Tirsolet ends the program"
    end_program
    ;;
  options)
    start_program
    run_value() { wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Tirsolet 2>/dev/null | tr -d '\r'; }
    run_value >/dev/null && fail "a Run value from before the test"
    step "Algunas opciones"
    menu Down Return
    wait_state 'opciones visibles'
    shot options
    step "the check box writes the Run value and removes it"
    read -r x y <<<"$(where inicio)"
    # The box's square, at the left of its text.
    xdotool mousemove $((x - 97)) "$y" click 1
    wait_state 'inicio con windows'
    value=$(run_value | awk '$1 == "Tirsolet" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }')
    echo "Run value: $value"
    [ "$value" = "\"$(windows_path "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")")\"" ] ||
      fail "the Run value is $value"
    xdotool mousemove $((x - 97)) "$y" click 1
    wait_state 'inicio sin windows'
    ! run_value | grep -q Tirsolet || fail "the Run value stayed"
    step "another format: the next recording is in it"
    read -r x y <<<"$(where formatos)"
    xdotool mousemove "$x" "$y" click 1
    # The list opens on the selected entry (the third); one down is the fourth, stereo 16 bits at
    # 8000 samples per second.
    xdotool key Down Return
    wait_state 'formato 4'
    # Escape closes the window, as Aceptar does.
    options_shown() { xwininfo -root -tree | awk '/" Tirsolet"/ { print $1 }' | xargs -r -n1 xwininfo -id | grep -q IsViewable; }
    options_hidden() { ! options_shown; }
    xdotool key Escape
    wait_for 10 options_hidden || fail "Escape did not close the options window"
    step "a middle double click records; saved over an existing file after the question"
    echo "an older file" >"$out/saved/estereo.wav"
    record_until 2 '1\.00'
    overwrite=yes stop_and_save "$(windows_path "$out/saved/estereo")" "$out/saved/estereo.wav"
    python3 -c 'import sys, wave; w = wave.open(sys.argv[1])
got = (w.getnchannels(), w.getsampwidth() * 8, w.getframerate())
print("saved:", got); sys.exit(0 if got == (2, 16, 8000) else f"format {got}, (2, 16, 8000) chosen")' "$out/saved/estereo.wav"
    step "the about box, and Enter hides it"
    about_shown() { xwininfo -root -tree | awk '/" Acerca de Tirsolet"/ { print $1 }' | xargs -r -n1 xwininfo -id | grep -q IsViewable; }
    menu Down Down Down Return
    wait_state 'acercade visible'
    wait_for 10 about_shown || fail "the about box is not shown"
    shot about
    xdotool windowfocus --sync "$(xwininfo -root -tree | awk '/" Acerca de Tirsolet"/ { print $1; exit }')" 2>/dev/null || true
    xdotool key Return
    about_hidden() { ! about_shown; }
    wait_for 10 about_hidden || fail "Enter did not hide the about box"
    step "Escape hides the about box too"
    menu Down Down Down Return
    wait_for 10 about_shown || fail "the about box is not shown again"
    xdotool windowfocus --sync "$(xwininfo -root -tree | awk '/" Acerca de Tirsolet"/ { print $1; exit }')" 2>/dev/null || true
    xdotool key Escape
    wait_for 10 about_hidden || fail "Escape did not hide the about box"
    end_program
    ;;
  one-instance)
    start_program
    step "a second start: the first one's balloon, no second icon"
    status=0
    wine "$program" >>"$out/second.log" 2>&1 || status=$?
    [ $status -eq 0 ] || fail "the second start ended with status $status"
    wait_state 'otra instancia'
    has_state 'ya en marcha' || fail "the second start did not ask the first one"
    [ "$(count_state 'globo')" -ge 2 ] || fail "the first one showed no balloon"
    [ "$(count_state 'icono agregado')" -eq 1 ] || fail "a second icon was added"
    shot second-start
    [ "$(icons | wc -l)" -eq 1 ] || fail "$(icons | wc -l) icons in the tray"
    end_program
    ;;
  session-end)
    [ -n "$pulse_dir" ] || fail "session-end needs the PulseAudio rig's folder"
    setsid "$rigs/pulse-rig.sh" tone "$pulse_dir" 440 30 0.5 >/dev/null 2>&1 &
    tone_pid=$!
    wait_for 10 sh -c 'pactl list short sink-inputs | grep -q .' || fail "the tone does not play"
    start_program
    record_until 1 '2\.00'
    step "the session ends while recording: the recording is finished where it is"
    wineboot --end-session
    wait_state 'sesion terminada, grabacion en .*'
    wait_for 20 sh -c "! kill -0 $app_pid" || fail "the program did not end with the session"
    wait "$app_pid" || true
    app_pid=""
    left=$(ls "$(recordings_folder)"/*.wav)
    [ "$(echo "$left" | wc -l)" -eq 1 ] || fail "recordings left: $left"
    seconds=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$left")
    python3 "$here/../capture/check-tone.py" "$left" "$seconds" 440
    step "the next start offers it; yes, a name alone: it is saved in the user's Music folder"
    start_program keep
    wait_state 'pregunta Se encontró una grabación que no se llegó a guardar \([0-9.,:]+ segs\., grabada el [0-9/]+ a las [0-9:]+\)\. ¿Quiere guardarla\?'
    wait_for 10 question_box || fail "the question is not shown"
    shot question
    # Yes is the box's default button.
    answer Return
    music=$(ls -d "$WINEPREFIX"/drive_c/users/*/Music | grep -v /Public/)
    rm -f "$music/recuperada.wav"
    save_as recuperada "$music/recuperada.wav"
    mv "$music/recuperada.wav" "$out/saved/"
    python3 "$here/../capture/check-tone.py" "$out/saved/recuperada.wav" "$seconds" 440
    [ -z "$(ls "$(recordings_folder)")" ] || fail "the recording stayed in the folder"
    end_program
    step "two recordings left unsaved: one window for both, and Escape keeps them"
    for n in 1 2; do cp "$out/saved/recuperada.wav" "$(recordings_folder)/$n.wav"; done
    questions=$(count_state 'pregunta Se encontró.*')
    start_program keep
    wait_state 'interrumpidas visible 2'
    wait_for 10 question_box || fail "the window is not shown"
    [ "$(count_state 'pregunta Se encontró.*')" -eq "$questions" ] || fail "a question came as well"
    shot interrupted-window
    answer Escape
    wait_state 'interrumpidas cancelada'
    [ "$(ls "$(recordings_folder)" | wc -l)" -eq 2 ] || fail "Escape did not keep both recordings"
    end_program
    ;;
  error-box)
    # No audio server: wine's winmm has no device to open.
    export PULSE_SERVER="unix:$out/no-server"
    start_program
    step "a recording that cannot start: the box, which does not hold the program up"
    xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
    wait_state 'cuadro Se produjo un error imprevisto\.\.\.'
    error_box() { xwininfo -root -tree | awk '/"Tirsolet": \("tirsolet.exe"/ { print $1 }' | xargs -r -n1 xwininfo -id | grep -q IsViewable; }
    wait_for 10 error_box || fail "the box is not shown"
    shot error-box
    ! has_state grabando || fail "a recording opened"
    [ -z "$(ls "$(recordings_folder)" 2>/dev/null)" ] || fail "the failed recording left a file"
    step "with the box open, the menu works and Salir ends the program"
    end_program
    ;;
  *)
    fail "no case $case_name"
    ;;
esac
echo "PASS: $case_name"
