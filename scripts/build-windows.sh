#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds the Windows core and its tests with mingw-w64:
#   scripts/build-windows.sh BUILD_DIR [cmake -D options...]
# (the packages: scripts/install-deps.sh windows). The tests run under wine: cd BUILD_DIR && ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
exec "$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTIRSOLET_WERROR=ON "$@"
