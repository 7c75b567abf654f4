#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program on a real desktop shell (one of tests/rigs/*-rig.sh: GNOME Shell, KDE Plasma, Xfce,
# LXQt, sway), used like a person. Screenshots stay in ARTEFACTS_DIR.
#
#   tray-shell.sh TIRSOLET ARTEFACTS_DIR SHELL_RIG flow|late [PULSE_RIG PULSE_DIR]
#
# flow: the icon shows in the shell's tray and the start-up balloon comes as the shell's
#   notification; a left double click on the icon starts a recording (the progress window
#   appears, its position label advances); "Detener" opens the save dialog in the user's music
#   folder, where a typed name keeps the recording; a second start shows the balloon again and
#   ends with status 0; "Salir de Tirsolet" in the tray menu ends the program.
#   With E2E_ACCESSIBILITY=PYTHON (a Python with GObject's AT-SPI bindings; one shell is enough),
#   the flow also reads the windows as a screen reader does, through AT-SPI: the progress window
#   a frame with a level bar, its value and range, and the time as a label; the start, a pause
#   and a resume by their mnemonics, and the stop announced; the about box, opened from the tray
#   menu with the keyboard, a dialog whose links are links: Tab reaches one, Enter follows it
#   through the question, and Escape closes the box. E2E_ABOUT_WEB_URL is where the web link
#   leads.
# late: the tray comes 4 s after the program: the icon then shows, and the box that says there
#   is no tray, if it came, goes; the tray then restarts, and the icon comes back.
#
# The icon is found where the shell draws its tray: in the bar that the rig names ("RIG bar"), as
# the pixels of the program's red badge. The menu is the shell's own, drawn from the program's
# D-Bus menu: its opening is seen on the bus (AboutToShow), and it is driven with the keyboard.
# On sway the input, pictures and windows are the compositor's (e2e-wayland.sh); the program runs
# there natively when QT_QPA_PLATFORM=wayland, else through XWayland.
set -euo pipefail
app=$1; out=$2; rig=$3; mode=$4; pulse_rig=${5:-}; pulse_dir=${6:-}
case "$mode" in flow | late) ;; *) echo "usage: tray-shell.sh TIRSOLET ARTEFACTS_DIR SHELL_RIG flow|late [PULSE_RIG PULSE_DIR]" >&2; exit 2 ;; esac
. "$(dirname "$0")/e2e-lib.sh"
state="$out/rig"
# The screen reader's listener, once started (accessible_start); the rig's stop, which a failed
# start calls too, ends it first.
a11y_pid=""
accessible_stop() { if [ -n "$a11y_pid" ]; then kill "$a11y_pid" 2>/dev/null || true; fi; }
rig_stop() { accessible_stop; "$rig" stop "$state"; }

e2e_prepare
if [ "$mode" = late ]; then "$rig" start "$state" --no-tray; else "$rig" start "$state"; fi
set -a
# shellcheck disable=SC1091
. "$state/env"
set +a
rig_has_bus=1 e2e_private_env
if [ "${XDG_SESSION_TYPE:-}" = wayland ]; then
  . "$(dirname "$0")/e2e-wayland.sh"
  # Through XWayland unless asked to be native (as where Qt's Wayland platform is not installed).
  [ "${QT_QPA_PLATFORM:-}" = wayland ] || export QT_QPA_PLATFORM=xcb
  # The compositor's socket is named by its whole path, which the program's one-instance socket
  # name carries: its runtime folder is a short one, beside the rig's sockets.
  export XDG_RUNTIME_DIR="$(cat "$state/sockets")/program"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
# The program's own HOME, with a music folder that the user's folders name.
export HOME="$out/home"
mkdir -p "$HOME/Música" "$XDG_CONFIG_HOME"
echo 'XDG_MUSIC_DIR="$HOME/Música"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
export GSETTINGS_BACKEND=memory  # a GTK save dialog keeps no settings of the test's
if [ "$mode" = flow ]; then e2e_audio "$pulse_rig" "$pulse_dir"; else e2e_audio; fi

# The icon in the shell's bar: the bounding box of the badge's red there, of an icon's size. Sets
# ix, iy: its centre.
find_bar_icon() {
  local bx by bw bh box w h x y
  read -r bx by bw bh <<<"$("$rig" bar "$state")"
  [ -n "$bh" ] || return 1
  box=$(root_png | convert png:- -crop "${bw}x${bh}+${bx}+${by}" +repage -fuzz 12% \
    -fill black +opaque '#c62828' -format '%@' info:)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  w=${BASH_REMATCH[1]}; h=${BASH_REMATCH[2]}; x=${BASH_REMATCH[3]}; y=${BASH_REMATCH[4]}
  [ "$w" -ge 8 ] && [ "$w" -le 48 ] && [ "$h" -ge 8 ] && [ "$h" -le 48 ] || return 1
  ix=$((bx + x + w / 2)); iy=$((by + y + h / 2))
}
# The notification drawn on the screen: the badge's red outside the bar (it carries the program's
# icon). A shell shows one notification at a time: GNOME's own notices at start come first, and
# GNOME keeps a notice up while the user is idle: the pointer moves a little, as a person's does.
wiggle=0
next_wiggle=0
notification_drawn_to_a_person() {
  notification_drawn && return 0
  if [ $SECONDS -ge $next_wiggle ]; then
    wiggle=$((1 - wiggle))
    pointer_move $((300 + wiggle * 40)) 500
    next_wiggle=$((SECONDS + 1))
  fi
  return 1
}
notification_drawn() {
  local bx by bw bh box
  read -r bx by bw bh <<<"$("$rig" bar "$state")"
  box=$(root_png | convert png:- -fill black -draw "rectangle $bx,$by $((bx + bw - 1)),$((by + bh - 1))" \
    -fuzz 12% -fill black +opaque '#c62828' -format '%@' info:)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+ ]] && [ "${BASH_REMATCH[1]}" -ge 8 ] && [ "${BASH_REMATCH[2]}" -ge 8 ]
}
no_program_window() { ! has_window ' Tirsolet'; }
# The box that says there is no tray: a window titled "Tirsolet" taller than a balloon.
no_tray_box() { windows 'Tirsolet' | awk '$5 > 100' | grep -q .; }
no_no_tray_box() { ! no_tray_box; }
more_than() { [ "$("$1")" -gt "$2" ]; }

# The pixels around the icon, where the shell draws the menu (below a bar at the top, above one
# at the bottom).
around_icon() {
  local x=$((ix - 350)) y=$((iy - 300))
  root_png | convert png:- -crop "400x600+$((x < 0 ? 0 : x))+$((y < 0 ? 0 : y))" +repage png:- |
    md5sum | awk '{ print $1 }'
}
changed_around_icon() { [ "$(around_icon)" != "$1" ]; }

# The icon found again before it is clicked: items that come later can move it (LXQt's
# notification service adds an item of its own beside it once it has shown a notification).
where_is_the_icon() { wait_for 10 find_bar_icon || fail "the icon is no longer in the bar"; }

# The tray menu, opened with a right click, seen asked for on the bus and drawn on the screen; its
# last entry, "Salir de Tirsolet", chosen with the keyboard, as the shells draw no entry under the
# pointer as chosen when the menu opens. waybar's menu never gets the keyboard
# (its bar takes none): there the entry is clicked, at the bottom of what the menu changed on
# the screen outside the bar.
exit_through_menu() {
  local opened before box
  where_is_the_icon
  opened=$(menus_opened)
  if [ "${XDG_SESSION_TYPE:-}" = wayland ]; then
    makoctl dismiss --all 2>/dev/null || true
    wait_for 5 settled_screen || true
  fi
  root_png >"$out/before-menu.png"
  before=$(around_icon)
  pointer_click "$ix" "$iy" 3
  wait_for 5 more_than menus_opened "$opened" || fail "the menu was not asked for"
  wait_for 5 changed_around_icon "$before" || fail "the menu was not drawn"
  shot "$1"
  if [ "${XDG_SESSION_TYPE:-}" = wayland ]; then
    box=$(menu_box "$out/before-menu.png" "$out/$1.png")
    [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no menu seen on the screen"
    echo "menu at $box"
    pointer_click $((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((BASH_REMATCH[4] + BASH_REMATCH[2] - 15)) 1
  else
    # From no entry, Down goes to the first one everywhere (GNOME's menu does not go round with
    # Up): four of them reach the last entry, past the separator.
    press_keys Down Down Down Down Return
  fi
  wait_app_end 0
}
# What differs between two pictures of the screen, outside the bar, as WIDTHxHEIGHT+X+Y.
menu_box() {
  local bx by bw bh
  read -r bx by bw bh <<<"$("$rig" bar "$state")"
  convert "$1" "$2" -compose difference -composite \
    -fill black -draw "rectangle $bx,$by $((bx + bw - 1)),$((by + bh - 1))" -threshold 10% \
    -format '%@' info:
}
settled_screen_hash=""
settled_screen() {
  local now
  now=$(root_png | md5sum)
  [ "$now" = "$settled_screen_hash" ] && return 0
  settled_screen_hash=$now
  return 1
}

# A screen reader's view of the program (E2E_ACCESSIBILITY): its tree read through AT-SPI into
# $out/accessible-tree.txt, its events logged into $out/accessible-events.log.
accessible=""
[ "$mode" = flow ] && [ -n "${E2E_ACCESSIBILITY:-}" ] && accessible=1
a11y_tool="$(dirname "$0")/accessible-tree.py"
accessible_start() {
  "$rig" a11y "$state"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  # The links the program opens: written down instead of opened by a browser.
  mkdir -p "$out/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$out/links-opened" >"$out/bin/xdg-open"
  chmod +x "$out/bin/xdg-open"
  export PATH="$out/bin:$PATH"
  "$E2E_ACCESSIBILITY" "$a11y_tool" events Tirsolet >"$out/accessible-events.log" 2>"$out/accessible.log" &
  a11y_pid=$!
  wait_for 15 grep -q '^listening' "$out/accessible-events.log" ||
    fail "no accessibility bus: $(cat "$out/accessible.log")"
}
elapsed_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", b - a }'; }
# The program's tree has a line that matches the extended regular expression $1.
tree_has() {
  "$E2E_ACCESSIBILITY" "$a11y_tool" tree Tirsolet >"$out/accessible-tree.txt" 2>>"$out/accessible.log" &&
    grep -qE "$1" "$out/accessible-tree.txt"
}
# A status that a screen reader speaks: a notification named $1 that started showing.
announced() { announced_times "$1" 1; }
announced_times() {
  [ "$(grep -cxF "object:state-changed:showing | notification | $1 | 1" "$out/accessible-events.log")" -ge "$2" ]
}
# The tray menu's entry $1 (counted from the top), chosen with the keyboard.
menu_entry() {
  local opened downs=()
  where_is_the_icon
  opened=$(menus_opened)
  pointer_click "$ix" "$iy" 3
  wait_for 5 more_than menus_opened "$opened" || fail "the menu was not asked for"
  for ((i = 0; i < $1; ++i)); do downs+=(Down); done
  # Drawn before it takes keys: the screen around the icon settles first.
  wait_for 3 settled_screen || true
  press_keys "${downs[@]}" Return
}
about_window() { windows ' Acerca de Tirsolet' | head -1 | awk '{ print $1 }'; }
no_about_box() { ! has_window ' Acerca de Tirsolet'; }

if [ "$mode" = flow ]; then
  step "start: the icon shows in the tray, the balloon comes as a notification, no window"
  bus_monitor_start
  if [ -n "$accessible" ]; then
    a11y_started=$EPOCHREALTIME
    accessible_start
    a11y_cost=$(elapsed_since "$a11y_started")
  fi
  start_app
  wait_for 30 find_bar_icon || { shot 0-no-icon; fail "the icon did not show in the bar"; }
  echo "icon at $ix,$iy"
  wait_for 10 more_than notifications_sent 0 || fail "no notification"
  check_balloon_notification
  wait_for 20 notification_drawn_to_a_person ||
    { shot 1-no-notification; fail "the notification was not drawn"; }
  shot 1-notification
  no_program_window || fail "a window is shown at start"

  step "a left double click starts a recording; the label advances"
  double_click_records 1
  shot 2-progress
  if [ -n "$accessible" ]; then
    step "a screen reader: the progress window, its level and its time; the start announced"
    a11y_started=$EPOCHREALTIME
    wait_for 10 tree_has '^frame \|  Tirsolet \| ' || fail "no frame named ' Tirsolet' in the tree"
    # The tone plays: the level is above 0, within 0 to 100.
    wait_for 10 tree_has '^ +progress bar \| Nivel \| +\| [1-9][0-9]* 0 100$' ||
      fail "no level bar with a value: $(cat "$out/accessible-tree.txt")"
    grep -qE '^ +label \| Posicion: [0-9:.]+ segs\. \| ' "$out/accessible-tree.txt" ||
      fail "the time is not a label: $(cat "$out/accessible-tree.txt")"
    [ "$(grep -c ' |  Grabando\.\.\. | ' "$out/accessible-tree.txt")" -eq 1 ] ||
      fail "the group's name is not there once: $(cat "$out/accessible-tree.txt")"
    cp "$out/accessible-tree.txt" "$out/accessible-tree-progress.txt"
    wait_for 5 announced Grabando || fail "the start was not announced"
    # "&Pausar", then "&Continuar", by their mnemonics; the pause is not part of the recording's
    # length.
    paused_at=$EPOCHREALTIME
    press_keys alt+p
    wait_for 5 announced 'En pausa' || fail "Alt+P did not pause, or the pause was not announced"
    press_keys alt+c
    wait_for 5 announced_times Grabando 2 || fail "Alt+C did not resume, or it was not announced"
    started=$((started + $(elapsed_since "$paused_at" | awk '{ printf "%d", $1 + 0.5 }')))
    a11y_cost=$(awk -v a="$a11y_cost" -v b="$(elapsed_since "$a11y_started")" 'BEGIN { print a + b }')
  fi

  step "Detener: the save dialog opens in the music folder; a typed name keeps the recording there"
  shot_prefix=3- stop_and_save toma "$HOME/Música/toma"
  check_saved "$HOME/Música/toma.wav"
  if [ -n "$accessible" ]; then
    wait_for 5 announced 'Grabación detenida' || fail "the stop was not announced"
  fi

  step "a second start shows the balloon again and ends with status 0"
  sent=$(notifications_sent)
  status=0
  timeout 10 "$app" >>"$out/second.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$out/second.log")"
  wait_for 10 more_than notifications_sent "$sent" || fail "the balloon did not come again"
  shot 4-balloon-again
  kill -0 "$app_pid" || fail "the running instance ended"

  if [ -n "$accessible" ]; then
    step "the about box with the keyboard: a dialog whose links are links; Enter follows one"
    a11y_started=$EPOCHREALTIME
    menu_entry 3  # "Acerca de..."
    wait_for 10 has_window ' Acerca de Tirsolet' || fail "the about box did not open"
    wait_for 5 has_focus "$(about_window)" || fail "the about box did not get the keyboard"
    wait_for 10 tree_has '^dialog \|  Acerca de Tirsolet \| ' ||
      fail "no dialog named ' Acerca de Tirsolet' in the tree"
    [ "$(grep -cE '^ +link \| [^|]+ \| focusable' "$out/accessible-tree.txt")" -eq 2 ] ||
      fail "the two links are not focusable links: $(cat "$out/accessible-tree.txt")"
    cp "$out/accessible-tree.txt" "$out/accessible-tree-about.txt"
    shot 5-about
    # Tab from "Aceptar" to the web link; Enter asks, and Enter again takes the question's "Sí".
    press_keys Tab
    wait_for 5 tree_has '^ +link \| [^|]+ \| focusable,focused' || fail "Tab did not reach the link"
    press_keys Return
    wait_for 10 tree_has '^ +label \| ¿Quiere visitar la página Web Tirsolet\? ' ||
      fail "Enter on the link did not ask"
    shot 5-about-question
    press_keys Return
    wait_for 10 test -s "$out/links-opened" || fail "the link was not opened"
    [ "$(cat "$out/links-opened")" = "${E2E_ABOUT_WEB_URL:-}" ] ||
      fail "the link opened $(cat "$out/links-opened"), not ${E2E_ABOUT_WEB_URL:-}"
    wait_for 5 no_about_box || fail "the about box stayed after its link was followed"

    step "Escape closes the about box"
    menu_entry 3
    wait_for 10 has_window ' Acerca de Tirsolet' || fail "the about box did not open again"
    wait_for 5 has_focus "$(about_window)" || fail "the about box did not get the keyboard"
    press_keys Escape
    wait_for 5 no_about_box || fail "Escape did not close the about box"
    a11y_cost=$(awk -v a="$a11y_cost" -v b="$(elapsed_since "$a11y_started")" 'BEGIN { print a + b }')
    echo "the screen reader's view took ${a11y_cost} s of this test"
    accessible_stop
  fi

  step "Salir de Tirsolet, from the tray menu"
  exit_through_menu 5-menu
else
  step "start without a tray; the tray comes 4 s later: the icon shows, no box stays"
  bus_calls_start calls.log
  start_app
  # Started: it has said that there is no tray, or it has taken the item of a watcher that runs
  # without a host.
  wait_for 5 grep -q "no hay bandeja del sistema" "$out/tirsolet.log" || true
  from=$(wc -l <"$out/calls.log")
  # The scenario: a tray that starts a few seconds after the program (a panel that comes late at
  # login, or is restarted), which keeps running meanwhile.
  never_within 4 none_running "$app_pid" || fail "the program ended without a tray"
  # Meanwhile it waited on the tray's signals: no look at the bus was repeated.
  repeated=$(program_calls_since calls.log "$from" |
    awk '$2 ~ /^(NameHasOwner|Get|RegisterStatusNotifierItem)$/ && $1 > 1')
  [ -z "$repeated" ] || fail "calls repeated while no tray was there: $repeated"
  # Where a watcher runs without a host (KDE: kded5 without plasmashell) the program has had its
  # item taken and may say nothing.
  if grep -q "no hay bandeja del sistema" "$out/tirsolet.log"; then
    echo "the program said that there is no tray"
  else
    echo "NOTE: the program did not say that there is no tray"
  fi
  shot 1-before-tray
  "$rig" tray "$state"
  wait_for 30 find_bar_icon || { shot 2-no-icon; fail "the icon did not show once the tray came"; }
  echo "icon at $ix,$iy"
  wait_for 10 no_no_tray_box || { shot 2-box-stayed; fail "the box that says there is no tray stayed"; }
  shot 2-tray-came
  kill -0 "$app_pid" || fail "the program ended"

  step "the tray restarts: the icon comes back, registered once more, not again and again"
  registrations() { grep -ac 'member=RegisterStatusNotifierItem$' "$out/calls.log" || true; }
  before=$(registrations)
  "$rig" restart "$state"
  wait_for 30 find_bar_icon || { shot 3-no-icon; fail "the icon did not come back"; }
  # Qt's own registration, and the program's where the watcher did not list the item in time.
  [ "$(registrations)" -le $((before + 2)) ] ||
    fail "the item was registered $(($(registrations) - before)) times after the restart"
  shot 3-tray-again
  kill -0 "$app_pid" || fail "the program ended"
  kill -TERM "$app_pid"
  wait_app_end 0
fi
echo "PASS"
