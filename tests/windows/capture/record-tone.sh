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
# The tone outlasts the recording by the start of wine and of the recording; the check looks at
# the recording from half a second on, which the sink's monitor has reached by then.
"$rigs/pulse-rig.sh" tone "$pulse_dir" 440 "$(awk "BEGIN { print $seconds + 1.5 }")" 0.5 &
player=$!
trap 'wait $player' EXIT
wait_for 10 sh -c 'pactl list short sink-inputs | grep -q .'
started=$(date +%s%N)
"$rigs/wine-run.sh" "$wine_dir" "$recorder" "$file" "$seconds" "$format"
ended=$(date +%s%N)
echo "recorder ran $(( (ended - started) / 1000000 )) ms for $seconds s of $format"
python3 "$here/check-tone.py" "$file" "$seconds" 440
