#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds in Release (build/bench) and prints the benchmarks' figures; asserts nothing.
#
#   scripts/bench.sh [COMMAND] [--rounds N] [--seconds S] [--server pulseaudio|pipewire|all]
#                    [--before BUILD_TREE]
#
# Each side-by-side figure is one command; rounds interleave the programs and every figure
# is the median ratio (min-max) of the rounds (default 5 rounds):
#   core      the capture core beside arecord, parec, sox and (on PipeWire) pw-record, CPU per
#             recorded second from exec to exit and in a steady window of S seconds (default
#             10), the client with the audio server's processes too; two rigs: a player at
#             20 ms latency, and a player at its default latency (large blocks); with
#             --before, another build tree's core recorder runs in the same rounds as a peer
#   program   the real tray program under Xvfb and trayer, used like a person, start-up and a
#             recording of 48 kHz stereo with a steady window of S seconds (default 30), whole
#             process, beside the same peers recording as long; both rigs; also the program's
#             CPU by phase and in the steady window, and its main thread's in the window
#   progress  the progress window's main-thread CPU per level event on a private Xvfb, and
#             its instructions per event under callgrind when valgrind is installed
#   idle      idle resident memory, context switches, CPU, threads and inotify watches beside a
#             minimal Qt tray program with the same menu; the same again after a save
#   startup   start-up CPU, exec to icon docked, beside the minimal program (and with a balloon)
#   write     the recorder beside write(2) with the simulated fast driver, in /dev/shm when
#             there is one
#   all       the six above (the default); --server applies to core and program
#   micro     the micro-benchmarks (wave writer and level, capture paths, PulseAudio tail and
#             latencies, the progress window), each program with its own figures
#
# Every rig (audio server, X server, tray) is started in a private temporary folder and stopped
# at the end; nothing is written outside it and build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

command=all
case "${1:-}" in
  core | program | progress | idle | startup | write | all | micro) command=$1; shift ;;
  -h | --help) sed -n '3,31p' "$0"; exit 0 ;;
  "" | -*) ;;
  *) echo "bench.sh: unknown command '$1'" >&2; sed -n '3,31p' "$0" >&2; exit 2 ;;
esac
rounds=5
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds=*) rounds=${1#*=} ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --seconds=* | --server=* | --before=*) options+=("$1") ;;
    --seconds | --server | --before) options+=("$1" "${2:?$1 needs a value}"); shift ;;
    *) echo "bench.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: --rounds must be a positive number" >&2; exit 2; }

"$root/scripts/install-deps.sh" bench
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTIRSOLET_BUILD_BENCH=ON

side_by_side() {
  python3 "$root/bench/harness/side_by_side.py" "$1" --build "$build" --rounds "$rounds" \
    "${options[@]}"
}

# In a memory filesystem when there is one: the figure is about the recorder's path to the page
# cache, and a disk's writeback would weigh on whichever run it happens to fall in.
write_figure() {
  local dir
  dir=$(mktemp -d /dev/shm/tirsolet-bench-write-XXXXXX 2>/dev/null) ||
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tirsolet-bench-write-XXXXXX")
  echo "writing in $dir ($(stat -f -c %T "$dir"))"
  "$build/bench/capture/bench_capture" --compare_only --rounds="$rounds" --capture_dir="$dir" ||
    { rm -rf "$dir"; return 1; }
  rm -rf "$dir"
}

# The progress window on a private X server (Xvfb without a tray): main-thread CPU per level
# event, then the same events counted in instructions by callgrind, a figure that a busy machine
# does not move.
progress_figure() {
  local dir display status=0 events=50 bench="$build/bench/app/bench_progress"
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tirsolet-bench-progress-XXXXXX")
  if ! "$root/tests/rigs/x-rig.sh" start "$dir/x" --no-tray; then
    rm -rf "$dir"
    return 1
  fi
  display=$(sed -n 's/^DISPLAY=//p' "$dir/x/env")
  DISPLAY=$display "$bench" --rounds "$rounds" || status=1
  if ! command -v valgrind >/dev/null; then
    echo "(valgrind is not installed: no instruction counts)"
  elif DISPLAY=$display valgrind -q --tool=callgrind --separate-threads=yes \
    --callgrind-out-file="$dir/callgrind.out" "$bench" --rounds 1 --events "$events" \
    >/dev/null 2>"$dir/valgrind.log"; then
    # One dump per case, of the main thread (-01): its trigger names the case.
    awk -v events="$events" '
      /^desc: Trigger: Client Request: / { name = $NF }
      /^summary: / { count[name] = $2 }
      END {
        if (!("tick" in count) || !("text" in count) || !("level" in count)) {
          print "progress: no instruction counts in the callgrind dumps"; exit 1
        }
        printf "progress window, main-thread instructions per level event (callgrind, %d events, less the empty tick): text %.0f, level %.0f (the tick itself %.0f)\n",
          events, (count["text"] - count["tick"]) / events, (count["level"] - count["tick"]) / events,
          count["tick"] / (events + 1)
      }' "$dir"/callgrind.out.*-01 || status=1
  else
    echo "progress: callgrind failed: $(tail -n 3 "$dir/valgrind.log")"
    status=1
  fi
  "$root/tests/rigs/x-rig.sh" stop "$dir/x"
  rm -rf "$dir"
  return $status
}

micro() {
  local b dir status=0
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tirsolet-bench-micro-XXXXXX")
  for b in "$build"/bench/*/bench_*; do
    [ -x "$b" ] || continue
    echo "=== $(basename "$b") ==="
    case "$(basename "$b")" in
      bench_capture) "$b" --capture_dir="$dir" || status=1 ;;
      bench_progress) progress_figure || status=1 ;;
      *) "$b" || status=1 ;;
    esac
  done
  rm -rf "$dir"
  return $status
}

started=$SECONDS
status=0
case "$command" in
  core | program | idle | startup) side_by_side "$command" || status=1 ;;
  write) write_figure || status=1 ;;
  progress) progress_figure || status=1 ;;
  micro) micro || status=1 ;;
  all)
    for part in core program idle startup; do
      echo "=== $part ==="
      side_by_side "$part" || status=1
    done
    echo "=== progress ==="
    progress_figure || status=1
    echo "=== write ==="
    write_figure || status=1
    ;;
esac
echo "(bench.sh $command: $((SECONDS - started)) s)"
exit $status
