#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the build under wine: tests/rigs/wine-run.sh RIG_DIR PROGRAM [ARGS...]
# (the emulator of the Windows build tree, cmake/mingw-w64.cmake). The wine prefix is private to
# the build tree (RIG_DIR/prefix), made at the first run; with the rig's wineserver running
# (wine-rig.sh start), a program starts in a fraction of a second. The program's exit status is
# this script's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig=$1; shift
. "$here/wine-env.sh" "$rig"
wine_prefix_ready
# Where a test leaves files for the Linux checkers (tests/windows/check-later.py), as Windows
# names it: wine's drive Z: is the Linux root.
export TIRSOLET_CHECK_LATER=${TIRSOLET_CHECK_LATER:-Z:$rig_dir/check-later}
exec wine "$@"
