#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the whole test suite: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows core's (mingw-w64, under wine). --quick skips the
# sanitizer build. Every build treats warnings as errors.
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

# What the end of the run says: the tests that failed, and those that passed only when run again.
summary=()

# Builds a tree and runs its tests. A test that fails is run once more, alone, after the others:
# the end-to-end tests drive whole desktops and audio servers on a machine whose load they do not
# control. A test that passes then is named at the end as passing only on its second run; one
# that fails again fails the suite.
run_suite() {
  local dir=$1 name=$2 build=$3 began=$SECONDS; shift 3
  "$build" "$dir" "$@" || { summary+=("$name: the build failed"); return 1; }
  summary+=("$name: built in $((SECONDS - began)) s")
  began=$SECONDS
  if (cd "$dir" && ctest --output-on-failure --timeout 600); then
    summary+=("$name: every test passed in $((SECONDS - began)) s")
    return 0
  fi
  local failed
  failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | paste -sd' ')
  echo "=== $name: running the failed tests again: $failed ==="
  if (cd "$dir" && ctest --rerun-failed --output-on-failure --timeout 600); then
    summary+=("$name: passed only on a second run: $failed")
    return 0
  fi
  summary+=("$name: failed: $(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" |
    paste -sd' ') (first run: $failed)")
  return 1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
echo "=== Formatting ==="
"$root/scripts/check-format.sh" || { status=1; summary+=("formatting: files differ"); }
if [ $quick -eq 0 ]; then
  echo "=== Sanitizer build (ASan + UBSan) ==="
  run_suite "$root/build/asan" "sanitizer build" "$root/scripts/build.sh" \
    -DCMAKE_BUILD_TYPE=Debug -DTIRSOLET_SANITIZE=ON -DBUILD_TESTING=ON -DTIRSOLET_BUILD_BENCH=OFF \
    -DTIRSOLET_WERROR=ON || status=1
fi
echo "=== Normal build ==="
# The normal build compiles the benchmarks too, so that a change that breaks one is seen here.
run_suite "$root/build/normal" "normal build" "$root/scripts/build.sh" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTIRSOLET_BUILD_BENCH=ON \
  -DTIRSOLET_WERROR=ON || status=1
echo "=== Windows core and program (mingw-w64, tests under wine) ==="
run_suite "$root/build/windows" "Windows build" "$root/scripts/build-windows.sh" || status=1
echo "=== Summary ==="
printf '%s\n' "${summary[@]}" "whole run: $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit $status
