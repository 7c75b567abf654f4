#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the working tree and checks it with lintian:
#
#   scripts/package.sh [--no-deps] [OUTPUT_DIR]      (default build/package)
#
# --no-deps: install nothing, build with what the machine has (dpkg-buildpackage still checks the
# build dependencies of debian/control and names any that is missing).
#
# The package is built by debhelper (debian/) with dpkg-buildpackage in a copy of the tree under
# OUTPUT_DIR, so that its results land there too; the .deb is OUTPUT_DIR/tirsolet_VERSION_ARCH.deb.
# Any lintian error or warning fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
install=1
if [ "${1:-}" = --no-deps ]; then install=0; shift; fi
case "${1:-}" in -*) echo "usage: scripts/package.sh [--no-deps] [OUTPUT_DIR]" >&2; exit 2 ;; esac
out=$(realpath -m "${1:-$root/build/package}")

[ $install -eq 0 ] || "$root/scripts/install-deps.sh" package

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
src="$out/tirsolet-$version"
rm -rf "$src" "$out"/tirsolet*_"$version"_*
mkdir -p "$src"

# The source as the working tree has it: in a git checkout the files git tracks and the new ones it
# does not ignore (so no build tree, built package or other ignored file comes along); elsewhere
# the tree without build trees.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$root/$f" ] && printf '%s\0' "$f"; done |
    tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -
else
  tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./.cache --exclude='*.deb' \
    -cf - . | tar -C "$src" -xf -
fi

(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)")

deb="$out/tirsolet_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "=== lintian $deb ==="
lintian --fail-on error,warning --display-info "$deb"
rm -rf "$src"
echo "Built $deb"
