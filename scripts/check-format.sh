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
# Many files to a process, a process to a processor: one per file spent most of its time starting.
# Each file that differs is named in the formatter's complaints ("FILE:LINE:COL: error: code should
# be clang-formatted"); a failure that names none is told as it is.
complaints=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 50 -P "$(nproc)" "$formatter" --dry-run --Werror -- 2>&1 >/dev/null) && status=0 || status=$?
mapfile -t differ < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
  <<<"$complaints" | sort -u)
if [ $status -ne 0 ] && [ ${#differ[@]} -eq 0 ]; then
  echo "check-format.sh: $formatter failed:" >&2
  printf '%s\n' "$complaints" >&2
  exit 2
fi
if [ ${#differ[@]} -gt 0 ]; then
  echo "Not formatted as $formatter formats them (scripts/check-format.sh --fix rewrites them):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} C++ files as $formatter formats them."
