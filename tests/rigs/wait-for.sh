# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the rig and end-to-end scripts.
# wait_for SECONDS COMMAND...: retries the command every 0.1 s until it succeeds or time is up.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# A process that has ended but was not reaped yet (its parent, gone, left it to a reaper that
# takes its time) counts as ended.
running() { local s; s=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${s#Z}" = "$s" ]; }
none_running() { local pid; for pid; do ! running "$pid" || return 1; done; }

# never_within SECONDS COMMAND...: watches for SECONDS (a fraction allowed) that the command never
# succeeds, trying it every 0.25 s and once more when the time is up; fails as soon as it does.
# For what must not happen: the window of time is the one in which it would have. What it watches
# for stays once it has come (a box, a window, an icon, an ended program), so a quarter of a second
# misses nothing, and spares the rig's audio the CPU of a test that looks ten times a second.
never_within() {
  local limit end now
  limit=$(awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }'); shift
  now=${EPOCHREALTIME/[.,]/}
  end=$((now + limit))
  while :; do
    now=${EPOCHREALTIME/[.,]/}
    if "$@" >/dev/null 2>&1; then return 1; fi
    [ "$now" -lt "$end" ] || return 0
    sleep 0.25
  done
}

# value_is OP NUMBER COMMAND...: the number the command prints compares so (test's -eq, -ge...).
# For wait_for and never_within, which run it anew at every try: a "$(...)" among their own
# arguments would be read once, before the first.
value_is() { local op=$1 number=$2; shift 2; [ "$("$@")" "$op" "$number" ]; }
