#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One instance per session, on an XEmbed tray: a second start shows the running one's balloon
# again and ends with status 0, leaving one icon; after the running one is killed (SIGKILL leaves
# its socket behind) a new start takes over, and a start after it hands over again. Without
# $XDG_RUNTIME_DIR the socket lives in a directory of the user's own under $TMPDIR.
#
#   one-instance.sh TIRSOLET ARTEFACTS_DIR X_RIG
set -euo pipefail
app=$1; out=$2; rig=$3
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig
e2e_audio

icons() { windows 'Tirsolet' | awk '$4 <= 32' | grep -c . || true; }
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
sleep 0.5
[ "$(icons)" -eq 1 ] || fail "$(icons) icons in the tray"
kill -0 "$app_pid" || fail "the running instance ended"
socket=$(ls "$XDG_RUNTIME_DIR"/tirsolet-*.socket) || fail "no socket in \$XDG_RUNTIME_DIR"

step "SIGKILL leaves the socket; the next start takes over"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
test -S "$socket" || fail "the killed instance left no socket to take over (test is void)"
wait_for 10 sh -c '! xwininfo -root -tree | grep -q "\"Tirsolet\": (\"tirsolet\""' ||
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
echo "PASS"
