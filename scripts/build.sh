#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds one build tree: scripts/build.sh BUILD_DIR [cmake -D options...]
# The tree is configured again only when it is new or the options differ from last time's. The
# options of this call are then the tree's: a -D option given last time and left out now goes
# back to its default (cmake -U), since CMake's cache would otherwise keep it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
stamp="$dir/.configure-options"
options=$(printf '%s\n' "$@")
if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$options" ]; then
  dropped=()
  if [ -f "$stamp" ]; then
    while IFS= read -r old || [ -n "$old" ]; do
      case "$old" in
        -D?*) ;;
        *) continue ;;
      esac
      name=${old#-D}; name=${name%%=*}; name=${name%%:*}
      still=0
      for arg in "$@"; do
        case "$arg" in
          "-D$name="* | "-D$name:"*) still=1 ;;
        esac
      done
      [ $still -eq 1 ] || dropped+=(-U "$name")
    done <"$stamp"
  fi
  cmake -S "$root" -B "$dir" -G Ninja "${dropped[@]}" "$@"
  printf '%s' "$options" >"$stamp"
fi
cmake --build "$dir" -j "$(nproc)"
