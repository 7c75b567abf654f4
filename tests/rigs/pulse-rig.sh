#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private audio server for tests, speaking the PulseAudio protocol: a null sink named "fake"
# whose monitor is the default source, so whatever is played into the sink is what a recorder
# records. The server is either PulseAudio itself or PipeWire with its PulseAudio front end.
#
#   pulse-rig.sh start DIR [KIND]        start a server with runtime directory DIR; KIND is
#                                        pulseaudio (the default) or pipewire. Idempotent: a
#                                        server of DIR that answers is kept, a stale one stopped.
#                                        Without KIND, DIR's last kind is started again.
#   pulse-rig.sh stop DIR                stop the server of DIR and every process the rig started
#                                        for it (quiet when none runs)
#   pulse-rig.sh kill DIR                kill the server of DIR at once, as a crash would
#   pulse-rig.sh freeze DIR              stop the server's processes (SIGSTOP): connections stay
#                                        open and nothing answers, as with a hung server
#   pulse-rig.sh thaw DIR                let a frozen server run on (SIGCONT)
#   pulse-rig.sh play DIR FILE           play a sound file into the sink; returns when it ends
#   pulse-rig.sh tone DIR HZ SECONDS [VOLUME]
#                                        play a sine (48000 Hz stereo, volume 0..1, default 0.5)
#   pulse-rig.sh tones DIR VOLUME HZ:SECONDS...
#                                        play sines one after the other, with a low latency
#                                        (paplay --latency-msec=60); returns when the last ends
#   pulse-rig.sh steady-tones DIR VOLUME HZ:SECONDS...
#                                        the same from a player that keeps a second buffered in
#                                        the server, so that the sink plays them without a gap
#                                        on a busy machine
#   pulse-rig.sh server DIR              print the address for PULSE_SERVER
#   pulse-rig.sh available KIND          succeed when the programs of that kind are installed
#
# Clients reach the server with PULSE_SERVER=unix:DIR/pulse/native. Needs pulseaudio-utils
# (pactl, parec, paplay) and sox, and for each kind: pulseaudio; or pipewire, wireplumber,
# pipewire-pulse and dbus (dbus-run-session). As root, pulseaudio prints a warning and runs.
#
# PipeWire runs as three processes (pipewire, wireplumber, pipewire-pulse) under a session bus of
# their own (dbus-run-session), in a session of their own (setsid), with XDG_RUNTIME_DIR,
# XDG_CONFIG_HOME and XDG_STATE_HOME inside DIR: they never see the user's own session, device
# settings or saved volumes, and stop ends the whole session.
set -euo pipefail

usage() { sed -n '3,32p' "$0" >&2; exit 2; }

. "$(dirname "$0")/wait-for.sh"

pulseaudio_programs=(pulseaudio pactl paplay parec sox)
pipewire_programs=(pipewire wireplumber pipewire-pulse dbus-run-session setsid pactl paplay sox)

available() {
  local -n programs="${1}_programs"
  local program
  for program in "${programs[@]}"; do
    command -v "$program" >/dev/null || return 1
  done
}

# The three PipeWire processes, run inside the private session bus: if any of them ends, the
# others are stopped too, so that a half-running server is never mistaken for a live one.
pipewire_session() {
  local pids=()
  trap 'kill -TERM "${pids[@]}" 2>/dev/null; wait; exit 0' TERM INT HUP
  pipewire &
  pids+=($!)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || { kill -TERM "${pids[@]}"; exit 1; }
  wireplumber &
  pids+=($!)
  pipewire-pulse &
  pids+=($!)
  wait -n || true
  kill -TERM "${pids[@]}" 2>/dev/null || true
  wait
}

if [ "${1:-}" = "--pipewire-session" ]; then
  pipewire_session
  exit 0
fi

if [ "${1:-}" = available ]; then
  [ $# -eq 2 ] && [[ "$2" =~ ^(pulseaudio|pipewire)$ ]] || usage
  available "$2"
  exit
fi

[ $# -ge 2 ] || usage
command=$1
dir=$(realpath -m "$2")
shift 2
socket="$dir/pulse/native"
export PULSE_SERVER="unix:$socket"

answers() { timeout 5 pactl info >/dev/null 2>&1; }

kind_of_dir() {
  local kind
  kind=$(cat "$dir/kind" 2>/dev/null || true)
  echo "${kind:-pulseaudio}"
}

# The pid of DIR's server when it runs: pulseaudio's own, or the leader of PipeWire's session
# (whose process group holds every process of that server).
server_pid() {
  local pid
  if [ "$(kind_of_dir)" = pipewire ]; then
    pid=$(cat "$dir/session.pid" 2>/dev/null || true)
  else
    pid=$(cat "$dir/pulse/pid" 2>/dev/null || true)
  fi
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
  return 0
}

# A null sink renders ahead of time in blocks as long as the lowest latency its clients ask for,
# about two seconds when none asks: a recording uncorked then may wait that long for its first
# audio. A sound card runs on its own clock instead. A small recording client (the pacer) keeps
# asking for 250 ms so that the sink, like a card, delivers audio close to when it is played; the
# start waits until the sink's last long block has passed. (PulseAudio only: PipeWire's null
# sink runs in short periods of its own.)
start_pacer() {
  setsid parec --latency-msec=250 --device=fake.monitor >/dev/null 2>>"$dir/pacer.log" \
    </dev/null &
  echo $! >"$dir/pacer.pid"
  if wait_for 5 sh -c 'pactl list short source-outputs | grep -q .'; then
    sleep 2.1
    return 0
  fi
  echo "pulse-rig: the pacing client did not connect" >&2
  return 1
}

stop_pacer() {
  local pid
  pid=$(cat "$dir/pacer.pid" 2>/dev/null || true)
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -TERM "$pid" 2>/dev/null || true
  rm -f "$dir/pacer.pid"
}

# True when no process of the process group is left.
group_gone() { ! kill -0 -- "-$1" 2>/dev/null; }

stop_server() {
  local pid
  stop_pacer
  pid=$(server_pid)
  [ -n "$pid" ] || return 0
  if [ "$(kind_of_dir)" = pipewire ]; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait_for 5 group_gone "$pid" && return 0
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait_for 2 group_gone "$pid" || echo "pulse-rig: processes of group $pid did not end" >&2
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait_for 5 sh -c "! kill -0 $pid 2>/dev/null" && return 0
  kill -KILL "$pid" 2>/dev/null || true
  sleep 0.1
}

stop_rig() {
  stop_server
  rm -rf "$dir/tones"
}

kill_server() {
  local pid
  pid=$(server_pid)
  if [ -n "$pid" ]; then
    if [ "$(kind_of_dir)" = pipewire ]; then
      kill -KILL -- "-$pid" 2>/dev/null || true
      wait_for 2 group_gone "$pid" || true
    else
      kill -KILL "$pid"
    fi
  fi
  stop_pacer
}

# Sends a signal to DIR's server: to pulseaudio, or to every process of PipeWire's session.
signal_server() {
  local pid
  pid=$(server_pid)
  [ -n "$pid" ] || { echo "pulse-rig: no server runs in $dir" >&2; return 1; }
  if [ "$(kind_of_dir)" = pipewire ]; then
    kill "-$1" -- "-$pid"
  else
    kill "-$1" "$pid"
  fi
}

start_pulseaudio() {
  XDG_RUNTIME_DIR="$dir" pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
    --use-pid-file=yes --log-target=file:"$dir/pulseaudio.log" \
    --load="module-null-sink sink_name=fake" \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-always-sink" 2>>"$dir/pulseaudio.log" || true
  if wait_for 10 answers; then
    start_pacer
    return
  fi
  echo "pulse-rig: the server of $dir did not answer within 10 s; its log:" >&2
  tail -n 20 "$dir/pulseaudio.log" >&2 || true
  return 1
}

start_pipewire() {
  local home="$dir/home"
  rm -f "$dir/pipewire-0" "$dir/pipewire-0.lock"
  mkdir -p "$home/config" "$home/state"
  # PIPEWIRE_* and PULSE_* settings of the caller would point the processes elsewhere.
  setsid env -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS \
    XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    dbus-run-session -- bash "$0" --pipewire-session >>"$dir/pipewire.log" 2>&1 </dev/null &
  echo $! >"$dir/session.pid"
  # The defaults can be set once WirePlumber, which keeps them, has come up: until then the
  # server refuses.
  if wait_for 10 answers && pactl load-module module-null-sink sink_name=fake >/dev/null &&
    wait_for 10 sh -c 'pactl set-default-sink fake && pactl set-default-source fake.monitor &&
      [ "$(pactl get-default-source)" = fake.monitor ]'; then
    return 0
  fi
  echo "pulse-rig: PipeWire in $dir did not come up within 10 s; its log:" >&2
  tail -n 20 "$dir/pipewire.log" >&2 || true
  return 1
}

start_server() {
  local kind=${1:-$(kind_of_dir)}
  [[ "$kind" =~ ^(pulseaudio|pipewire)$ ]] || usage
  if [ "$(kind_of_dir)" = "$kind" ] && [ -n "$(server_pid)" ] && answers; then return 0; fi
  stop_server
  if ! available "$kind"; then
    echo "pulse-rig: the programs of a $kind server are not all installed" >&2
    return 1
  fi
  mkdir -p "$dir"
  chmod 700 "$dir"
  rm -rf "$dir/pulse"
  echo "$kind" >"$dir/kind"
  if ! "start_$kind"; then
    stop_server
    return 1
  fi
}

play_tone() {
  local hz=$1 seconds=$2 volume=${3:-0.5} file
  # Kept in the rig's directory, which stop clears: a tone cut short by a kill leaves nothing
  # behind elsewhere.
  mkdir -p "$dir/tones"
  file=$(mktemp --suffix=.wav -p "$dir/tones")
  sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" sine "$hz" vol "$volume"
  paplay "$file"
  rm -f "$file"
}

# play_tones LATENCY_MS VOLUME HZ:SECONDS...
play_tones() {
  local latency=$1 volume=$2 part file parts=()
  shift 2
  mkdir -p "$dir/tones"
  for part in "$@"; do
    [[ "$part" =~ ^[0-9.]+:[0-9.]+$ ]] || usage
    file=$(mktemp --suffix=.wav -p "$dir/tones")
    parts+=("$file")
    sox -n -r 48000 -c 2 -b 16 "$file" synth "${part#*:}" sine "${part%%:*}" vol "$volume"
  done
  file=$(mktemp --suffix=.wav -p "$dir/tones")
  sox "${parts[@]}" "$file"
  rm -f "${parts[@]}"
  paplay --latency-msec="$latency" "$file"
  rm -f "$file"
}

case "$command" in
  start) [ $# -le 1 ] || usage; start_server "$@" ;;
  stop) stop_rig ;;
  kill) kill_server ;;
  freeze) signal_server STOP ;;
  thaw) signal_server CONT ;;
  play) [ $# -eq 1 ] || usage; paplay "$1" ;;
  tone) [ $# -ge 2 ] || usage; play_tone "$@" ;;
  # 60 ms: the sink plays them close to when they are given. On a machine loaded well beyond its
  # processors, though, such a player's stream in the server runs dry now and then for some 100 to
  # 300 ms (every recorder of the sink's monitor then hears a step cut short at the same place).
  # A second of buffer rides that out.
  tones) [ $# -ge 2 ] || usage; play_tones 60 "$@" ;;
  steady-tones) [ $# -ge 2 ] || usage; play_tones 1000 "$@" ;;
  server) echo "$PULSE_SERVER" ;;
  *) usage ;;
esac
