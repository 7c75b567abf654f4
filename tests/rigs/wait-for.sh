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
