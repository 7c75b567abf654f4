#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The capture end to end on Windows: the core's recorder (a Windows program, under wine) records
# a sine that the private PulseAudio server plays, through wine's winmm, and the file it leaves
# is checked here on the Linux side.
#
#   record-tone.sh PULSE_DIR WINE_RIG_DIR RECORDER FORMAT SECONDS OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rigs=$(cd "$here/../../rigs" && pwd)
[ $# -eq 6 ] || { sed -n 7p "$0" >&2; exit 2; }
pulse_dir=$1 wine_dir=$2 recorder=$3 format=$4 seconds=$5 out=$6
. "$rigs/wait-for.sh"
export PULSE_SERVER="unix:$pulse_dir/pulse/native"
mkdir -p "$out"
file="$out/$format.wav"
rm -f "$file"
# The tone outlasts the recording by far (the start of wine and the device's opening come before
# the recording's time, and a loaded machine makes them long); it is cut at the end. The check
# looks at the recording from half a second on, which the sink's monitor has reached by then.
setsid "$rigs/pulse-rig.sh" tone "$pulse_dir" 440 "$(awk "BEGIN { print $seconds + 30 }")" 0.5 &
player=$!
trap 'kill -TERM -- -$player 2>/dev/null; wait $player || true' EXIT
wait_for 10 sh -c 'pactl list short sink-inputs | grep -q .'
started=$(date +%s%N)
report=$("$rigs/wine-run.sh" "$wine_dir" "$recorder" "$file" "$seconds" "$format")
ended=$(date +%s%N)
echo "$report"
echo "recorder ran $(( (ended - started) / 1000000 )) ms for $seconds s of $format"
# The file must hold what was captured from the start of capture up to the stop, as the recorder
# timed it.
captured=$(sed -n 's/.*captured \([0-9]*\) ms up to the stop.*/\1/p' <<<"$report")
[ -n "$captured" ] || { echo "the recorder did not say how long it captured" >&2; exit 1; }
python3 "$here/check-tone.py" "$file" "$(awk "BEGIN { print $captured / 1000 }")" 440
