#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds one build tree: scripts/build.sh BUILD_DIR [cmake -D options...]
# The tree is configured again only when it is new or the options differ from last time's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
stamp="$dir/.configure-options"
options=$(printf '%s\n' "$@")
if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$options" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  printf '%s' "$options" >"$stamp"
fi
cmake --build "$dir" -j "$(nproc)"
