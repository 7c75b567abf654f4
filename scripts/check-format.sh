#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ file of the repository is as clang-format 14 (Debian 12's, pinned: another
# version formats some constructs differently) formats it with the root .clang-format. Lists the
# files that differ and exits 1; --fix rewrites them instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: scripts/check-format.sh [--fix]" >&2; exit 2 ;;
esac

formatter=clang-format-14
command -v "$formatter" >/dev/null ||
  { echo "check-format.sh: $formatter is not installed (scripts/install-deps.sh test)" >&2; exit 2; }

cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ $fix -eq 1 ]; then
  "$formatter" -i -- "${files[@]}"
  exit 0
fi
differ=()
for file in "${files[@]}"; do
  "$formatter" --dry-run --Werror -- "$file" >/dev/null 2>&1 || differ+=("$file")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "Not formatted as $formatter formats them (scripts/check-format.sh --fix rewrites them):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} C++ files as $formatter formats them."
