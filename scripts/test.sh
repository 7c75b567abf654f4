#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the whole test suite: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. --quick skips the sanitizer build. Both builds treat warnings as
# errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" test

run_suite() {
  local dir=$1; shift
  "$root/scripts/build.sh" "$dir" "$@" || return 1
  (cd "$dir" && ctest --output-on-failure --timeout 600) || return 1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
echo "=== Formatting ==="
"$root/scripts/check-format.sh" || status=1
if [ $quick -eq 0 ]; then
  echo "=== Sanitizer build (ASan + UBSan) ==="
  run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DTIRSOLET_SANITIZE=ON -DBUILD_TESTING=ON \
    -DTIRSOLET_BUILD_BENCH=OFF -DTIRSOLET_WERROR=ON || status=1
fi
echo "=== Normal build ==="
# The normal build compiles the benchmarks too, so that a change that breaks one is seen here.
run_suite "$root/build/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DTIRSOLET_BUILD_BENCH=ON -DTIRSOLET_WERROR=ON || status=1
exit $status
