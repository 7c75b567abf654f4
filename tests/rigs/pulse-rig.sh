#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private PulseAudio server for tests: a null sink named "fake" whose monitor is the default
# source, so whatever is played into the sink is what a recorder records.
#
#   pulse-rig.sh start DIR               start a server with runtime directory DIR (idempotent:
#                                        a server of DIR that answers is kept, a stale one killed)
#   pulse-rig.sh stop DIR                stop the server of DIR (quiet when none runs)
#   pulse-rig.sh kill DIR                kill the server of DIR at once, as a crash would
#   pulse-rig.sh play DIR FILE           play a sound file into the sink; returns when it ends
#   pulse-rig.sh tone DIR HZ SECONDS [VOLUME]
#                                        play a sine (48000 Hz stereo, volume 0..1, default 0.5)
#   pulse-rig.sh server DIR              print the address for PULSE_SERVER
#
# Clients reach the server with PULSE_SERVER=unix:DIR/pulse/native. Needs pulseaudio,
# pulseaudio-utils (pactl, parec, paplay) and sox. As root, pulseaudio prints a warning and runs.
set -euo pipefail

usage() { sed -n '3,17p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$(realpath -m "$2")
shift 2
socket="$dir/pulse/native"
pidfile="$dir/pulse/pid"
export PULSE_SERVER="unix:$socket"

answers() { timeout 5 pactl info >/dev/null 2>&1; }

server_pid() {
  local pid
  pid=$(cat "$pidfile" 2>/dev/null || true)
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
  return 0
}

# A null sink renders ahead of time in blocks as long as the lowest latency its clients ask for,
# about two seconds when none asks: a recording uncorked then may wait that long for its first
# audio. A sound card runs on its own clock instead. A small recording client (the pacer) keeps
# asking for 250 ms so that the sink, like a card, delivers audio close to when it is played; the
# start waits until the sink's last long block has passed.
start_pacer() {
  setsid parec --latency-msec=250 --device=fake.monitor >/dev/null 2>>"$dir/pacer.log" \
    </dev/null &
  echo $! >"$dir/pacer.pid"
  for _ in $(seq 50); do
    if pactl list short source-outputs 2>/dev/null | grep -q .; then
      sleep 2.1
      return 0
    fi
    sleep 0.1
  done
  echo "pulse-rig: the pacing client did not connect" >&2
  return 1
}

stop_pacer() {
  local pid
  pid=$(cat "$dir/pacer.pid" 2>/dev/null || true)
  [[ "$pid" =~ ^[0-9]+$ ]] && kill -TERM "$pid" 2>/dev/null || true
  rm -f "$dir/pacer.pid"
}

stop_server() {
  local pid
  stop_pacer
  pid=$(server_pid)
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  sleep 0.1
}

stop_rig() {
  stop_server
  rm -rf "$dir/tones"
}

start_server() {
  if [ -n "$(server_pid)" ] && answers; then return 0; fi
  stop_server
  mkdir -p "$dir"
  chmod 700 "$dir"
  rm -rf "$dir/pulse"
  XDG_RUNTIME_DIR="$dir" pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
    --use-pid-file=yes --log-target=file:"$dir/pulseaudio.log" \
    --load="module-null-sink sink_name=fake" \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-always-sink" 2>>"$dir/pulseaudio.log" || true
  for _ in $(seq 100); do
    if answers; then
      start_pacer
      return
    fi
    sleep 0.1
  done
  echo "pulse-rig: the server of $dir did not answer within 10 s; its log:" >&2
  tail -n 20 "$dir/pulseaudio.log" >&2 || true
  stop_server
  return 1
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

case "$command" in
  start) start_server ;;
  stop) stop_rig ;;
  kill)
    pid=$(server_pid)
    [ -z "$pid" ] || kill -KILL "$pid"
    stop_pacer
    ;;
  play) [ $# -eq 1 ] || usage; paplay "$1" ;;
  tone) [ $# -ge 2 ] || usage; play_tone "$@" ;;
  server) echo "$PULSE_SERVER" ;;
  *) usage ;;
esac
