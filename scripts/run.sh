#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Tirsolet and starts it in the tray.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTIRSOLET_BUILD_BENCH=OFF
app="$root/build/release/app/tirsolet"
if [ ! -x "$app" ]; then
  echo "Built the core; the tray application is not there yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Tirsolet needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  exit 1
fi
exec "$app"
