#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the files that the Windows tests handed over (CheckWithPythonWave in the capture test
# kit): each line of FOLDER/expected.txt is "NAME FRAMES", and python's wave module must read
# FOLDER/NAME as a whole file of FRAMES frames. A run without such files (a run of some tests
# only) has nothing to check.
import sys
import wave
from pathlib import Path

folder = Path(sys.argv[1])
listing = folder / "expected.txt"
if not listing.exists():
    print("no file was handed over for checking")
    sys.exit(0)
bad = []
checked = 0
for line in listing.read_text().splitlines():
    name, frames = line.rsplit(" ", 1)
    checked += 1
    try:
        with wave.open(str(folder / name), "rb") as w:
            data = w.readframes(w.getnframes())
            if w.getnframes() != int(frames) or len(data) != int(frames) * w.getsampwidth() * w.getnchannels():
                bad.append(f"{name}: {w.getnframes()} frames, expected {frames}")
    except Exception as error:  # a file wave cannot read is reported, whatever the reason
        bad.append(f"{name}: {error}")
print(f"{checked} files checked")
if bad:
    sys.exit("\n".join(bad))
