#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The progress window draws nothing while another window covers it whole, counted in the
# program's own X requests (xtrace between the program and the X server): while visible, each
# level event puts its picture on the window; covered, none over several level events; uncovered,
# the window shows the time again at once. Simulated capture driver; screenshots stay in
# ARTEFACTS_DIR.
#
#   covered.sh TIRSOLET ARTEFACTS_DIR X_RIG
set -euo pipefail
app=$1; out=$2; rig=$3
. "$(dirname "$0")/e2e-lib.sh"
e2e_start_x_rig
e2e_audio

# A display number of its own for xtrace, free on this machine.
fake=""
for n in $(seq 150 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then fake=$n; break; fi
done
[ -n "$fake" ] || fail "no free display number for xtrace"

cover_pid=""
xtrace_pid=""
rig_stop_x() { "$rig" stop "$state"; }
rig_stop() {
  if [ -n "$cover_pid" ]; then kill "$cover_pid" 2>/dev/null || true; fi
  if [ -n "$xtrace_pid" ]; then kill "$xtrace_pid" 2>/dev/null || true; fi
  rig_stop_x
}

# Requests that draw on the progress window $progress (xtrace names it with 8 hex digits).
draws() {
  local id
  id=$(printf '0x%08x' "$progress")
  grep -c -E "(PutImage|CopyArea|CopyPlane|Poly[A-Za-z]*|FillPoly|ImageText[0-9]*|ClearArea) .*drawable=$id" \
    "$out/xtrace.log" || true
}
drawn_since() { [ "$(draws)" -gt "$1" ]; }
# The recording in progress holds $1 s more than when recorded_now was called.
recorded_now() {
  local s
  s=$(recorded_seconds) || return 1
  now=${s%.*}
}

step "start through xtrace; a double click records, the label advances"
xtrace -d "$DISPLAY" -D ":$fake" -n -o "$out/xtrace.log" -- env DISPLAY=":$fake" "$app" \
  >>"$out/tirsolet.log" 2>&1 &
xtrace_pid=$!
wait_for 20 find_xembed_icon || fail "the icon did not dock"
app_pid=$(pgrep -P "$xtrace_pid" -x tirsolet || pgrep -P "$xtrace_pid" | head -1)
wait_for 10 no_popup || fail "the balloon did not go away"
double_click_records 1
shot 1-visible

step "visible: the level events draw on the window"
wait_recorded 2
recorded_now
before=$(draws)
wait_recorded $((now + 2))
drawn_since "$before" || fail "no drawing on the progress window while it is visible"
echo "visible: $(($(draws) - before)) drawing requests over 2 s of recording"

step "covered whole by another window: nothing drawn over three level events"
hash=$(label_hash "$progress")
xmessage -geometry 800x600+0+0 -name tapa "tapa" &
cover_pid=$!
wait_for 10 has_window 'tapa' || fail "the covering window did not appear"
shot 2-covered
# Once a level event has come after the covering, the program has heard of it.
recorded_now
wait_recorded $((now + 1))
before=$(draws)
wait_recorded $((now + 4))
[ "$(draws)" -eq "$before" ] ||
  fail "$(($(draws) - before)) drawing requests on the covered window: $(grep -E "drawable=$(printf '0x%08x' "$progress")" "$out/xtrace.log" | tail -n 2)"

step "uncovered: the window shows the time again"
kill "$cover_pid"
cover_pid=""
wait_for 10 drawn_since "$before" || fail "nothing drawn once uncovered"
# Not the picture of before the covering, which the X server would be shown again.
wait_for 5 label_changed "$progress" "$hash" || fail "the label shows the time of before the covering"
shot 3-uncovered

kill -TERM "$app_pid"
wait_for 10 none_running "$app_pid" || fail "the program did not end"
app_pid=""
echo "PASS"
