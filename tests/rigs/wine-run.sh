#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the build under wine: tests/rigs/wine-run.sh RIG_DIR PROGRAM [ARGS...]
# (the emulator of the Windows build tree, cmake/mingw-w64.cmake). The wine prefix is private to
# the build tree (RIG_DIR/prefix), made at the first run; a wineserver started here stays a while
# after its last program, so that the next one starts in a fraction of a second. The program's
# exit status is this script's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rig=$1; shift
. "$here/wine-env.sh" "$rig"
wine_prefix_ready
exec wine "$@"
