#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a recording of a sine: check-tone.py FILE SECONDS HZ. SECONDS is how long capture ran up
# to the stop, as the recorder timed it from the device's activation. The file must be a whole
# WAV file that python's wave module reads, hold that time within 25 ms (everything captured up to
# the stop is kept, nothing after it), and hold a sine of HZ: its frequency from the zero
# crossings of the middle, within 0.5 %, at a steady level, from half a second on (the first audio
# may come before the tone reached the source). Prints the figures.
import struct
import sys
import wave

path, seconds, hz = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
with wave.open(path, "rb") as w:
    rate, channels, width, frames = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
    data = w.readframes(frames)
if len(data) != frames * channels * width:
    sys.exit(f"{path}: {len(data)} bytes of samples, the header says {frames * channels * width}")
if width == 1:
    first = [(b - 128) / 128.0 for b in data[::channels]]
else:
    first = [v / 32768.0 for v in struct.unpack(f"<{frames * channels}h", data)[::channels]]
length = frames / rate
print(f"{path}: {rate} Hz, {channels} channel(s), {8 * width} bit, {length:.3f} s")
problems = []
print(f"{length - seconds:+.3f} s against the {seconds:.3f} s captured up to the stop")
if abs(length - seconds) > 0.025:
    problems.append(f"{length:.3f} s long, {seconds:.3f} s captured up to the stop")
# The middle, away from the ends.
middle = first[int(0.5 * rate) : max(int(0.5 * rate), frames - int(0.1 * rate))]
crossings = [i for i in range(1, len(middle)) if middle[i - 1] < 0 <= middle[i]]
if len(crossings) < 10:
    sys.exit("\n".join(problems + [f"no tone: {len(crossings)} rising zero crossings"]))
measured = (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])
error = (measured - hz) / hz
# The level of every 50 ms: a gap shows as a window far below the others.
window = rate // 20
peaks = [max(abs(v) for v in middle[i : i + window]) for i in range(0, len(middle) - window, window)]
print(f"tone {measured:.2f} Hz ({100 * error:+.3f} %), peaks per 50 ms {min(peaks):.3f}..{max(peaks):.3f}")
if abs(error) > 0.005:
    problems.append(f"tone of {measured:.2f} Hz, {hz} Hz played")
if min(peaks) < 0.5 * max(peaks) or max(peaks) < 0.1:
    problems.append(f"level not steady: {min(peaks):.3f}..{max(peaks):.3f}")
if problems:
    sys.exit("\n".join(problems))
