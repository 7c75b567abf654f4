#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One instance per session, on an XEmbed tray: a second start shows the running one's balloon
# again and ends with status 0, leaving one icon; after the running one is killed (SIGKILL leaves
# its socket behind) a new start takes over, and a start after it hands over again. A flood of
# connections on the socket (2000, held open, by a program of the same user) costs the program
# only a few descriptors of its 1024: a double click during it records and saves, and after it a
# second start is answered again. Without $XDG_RUNTIME_DIR the socket lives in a directory of the
# user's own under $TMPDIR; when another user has taken that directory (root only), the program
# runs without its guard and says so once, in a box and on standard error.
#
#   one-instance.sh TIRSOLET ARTEFACTS_DIR X_RIG
set -euo pipefail
app=$1; out=$2; rig=$3
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig
e2e_audio

icons() { windows 'Tirsolet' | awk '$4 <= 32' | grep -c . || true; }
no_icons() { [ "$(icons)" -eq 0 ]; }
more_icons() { [ "$(icons)" -gt 1 ]; }
# A second start: ends by itself within a few seconds, with status 0.
second_start() {
  local status=0
  timeout 10 "$app" >>"$out/second.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$out/second.log")"
}
first_running() {
  start_app
  wait_for 20 find_xembed_icon || fail "the icon did not dock"
  wait_for 10 popup || fail "no start-up balloon"
  wait_for 10 no_popup || fail "the balloon did not go away"
}

step "a second start shows the balloon again and ends; one icon"
first_running
second_start
grep -q "ya está en marcha" "$out/second.log" || fail "the second start did not say why it ended"
wait_for 5 popup || fail "the running instance did not show its balloon again"
shot 1-balloon-again
never_within 1 more_icons || fail "$(icons) icons in the tray"
[ "$(icons)" -eq 1 ] || fail "$(icons) icons in the tray"
kill -0 "$app_pid" || fail "the running instance ended"
socket=$(ls "$XDG_RUNTIME_DIR"/tirsolet-*.socket) || fail "no socket in \$XDG_RUNTIME_DIR"

step "SIGKILL leaves the socket; the next start takes over"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
test -S "$socket" || fail "the killed instance left no socket to take over (test is void)"
wait_for 10 no_icons ||
  fail "the killed instance's icon stayed"
first_running
: >"$out/second.log"
second_start
[ "$(icons)" -eq 1 ] || fail "$(icons) icons in the tray"
xdotool mousemove "$ix" "$iy" click 3
wait_for 5 popup || fail "the menu did not open"
xdotool key Up Return
wait_app_end 0
test ! -e "$socket" || fail "the socket stayed after the program ended"

step "a flood of connections on the socket: few descriptors; a double click records during it"
# The usual descriptor limit of a desktop session: a program that let the flood in would run out.
printf '#!/bin/sh\nulimit -n 1024\nexec "%s" "$@"\n' "$app" >"$out/limited.sh"
chmod +x "$out/limited.sh"
app="$out/limited.sh" first_running
descriptors() { find "/proc/$app_pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
most=0
sample() { local n; n=$(descriptors); [ "$n" -le "$most" ] || most=$n; }
before=$(descriptors)
flood_status="$out/flood.status"
python3 "$(dirname "$0")/socket-flood.py" "$socket" 2000 "$flood_status" &
flood_pid=$!
stop_flood() { kill -TERM "$flood_pid" 2>/dev/null || true; wait "$flood_pid" 2>/dev/null || true; }
rig_stop() { stop_flood; "$rig" stop "$state"; }
# Held long enough that the program had to let some go: more than it keeps at a time.
flood_connected() { awk '{ exit !($2 >= 24) }' "$flood_status" 2>/dev/null; }
sampled_until() { sample; "$@"; }
wait_for 30 sampled_until flood_connected || fail "the flood did not get going: $(cat "$flood_status")"
sample
double_click_records 1
sample
shot 3-recording-during-flood
wait_recorded 2
stop_and_save "$out/saved/during-flood"
check_saved "$out/saved/during-flood.wav"
sample
echo "flood: $(cat "$flood_status")"
stop_flood
after=$(descriptors)
echo "descriptors: $before before the flood, at most $most during it, $after after it"
# The bound on connections (8), and what a recording and its dialog keep open.
[ "$most" -le $((before + 8 + 12)) ] || fail "$most descriptors during the flood ($before before)"
: >"$out/second.log"
second_start
wait_for 5 popup || fail "after the flood the running instance did not show its balloon again"
[ "$(descriptors)" -le $((before + 12)) ] || fail "$(descriptors) descriptors after the flood"
kill -TERM "$app_pid"
wait_app_end 0

step "without XDG_RUNTIME_DIR: a private directory under TMPDIR"
unset XDG_RUNTIME_DIR
first_running
private="$TMPDIR/tirsolet-$(id -u)"
[ "$(stat -c %a "$private")" = 700 ] || fail "$private has mode $(stat -c %a "$private")"
ls "$private"/tirsolet-*.socket >/dev/null || fail "no socket in $private"
: >"$out/second.log"
second_start
[ "$(icons)" -eq 1 ] || fail "$(icons) icons in the tray"
kill -TERM "$app_pid"
wait_app_end 0

if [ "$(id -u)" -eq 0 ]; then
  step "the guard's directory taken by another user: one box, and the program runs"
  chown nobody "$private"
  : >"$out/tirsolet.log"
  start_app
  wait_for 20 find_xembed_icon || fail "the icon did not dock"
  boxes() { windows 'Tirsolet' | awk '$4 > 60 && $2 + $4 / 2 > 300 && $2 + $4 / 2 < 500'; }
  box_count() { boxes | wc -l; }
  wait_for 10 value_is -ge 1 box_count || fail "no box about the missing guard"
  never_within 1 value_is -ge 2 box_count || fail "more than one box"
  shot no-guard
  grep -q "no se puede comprobar si ya está en marcha" "$out/tirsolet.log" ||
    fail "standard error does not say it: $(cat "$out/tirsolet.log")"
  read -r box _ <<<"$(boxes)"
  focus_window "$box"
  press_keys Return
  wait_for 5 value_is -eq 0 box_count || fail "the box did not close"
  double_click_records 1
  kill -TERM "$app_pid"
  wait_app_end 0
  chown root "$private"
fi
echo "PASS"
