#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows test rig: tests/rigs/wine-rig.sh start|stop RIG_DIR
# start makes the private wine prefix (once), starts its wineserver and empties the folder where
# the Windows tests leave files for the Linux checkers (check-later); stop ends the server and
# every program of the prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
  start | stop) ;;
  *) echo "usage: $0 start|stop RIG_DIR" >&2; exit 2 ;;
esac
. "$here/wine-env.sh" "$2"
. "$here/wait-for.sh"
if [ "$1" = start ]; then
  rm -rf "$rig_dir/check-later"
  wine_prefix_made
  # A server that stays until the rig stops.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wine_server_start -p
  # Up once a program can run: wine's own console command, which needs nothing else.
  wait_for 30 wine cmd /c exit || { echo "the wineserver did not come up" >&2; exit 1; }
else
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
fi
