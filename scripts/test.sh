#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the whole test suite: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build's (mingw-w64, under wine). --quick skips the
# sanitizer build. Every build treats warnings as errors. Only the tests labelled "rig" may pass
# on a second run (run_suite below).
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
# Each test that passed only on its second run, with the output of its first run.
second_runs="$root/build/second-runs.log"
mkdir -p "$root/build"
: >"$second_runs"

# The names of the tests of a build tree that carry label "rig", one a line: they drive a world the
# suite does not control (an X server, a desktop shell, an audio server, wine).
rig_tests() {
  # Read from the tests' own labels: a selection by label (ctest -L) would also bring the set-up
  # and clean-up tests of the fixtures that the selected tests need.
  (cd "$1" && ctest --show-only=json-v1) | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS" and "rig" in prop["value"]:
            print(test["name"])'
}

# The output that test $2 gave in a run, from that run's CTest log $1.
first_output() {
  awk -v name="$2" '
    !on && sub(/^[0-9]+\/[0-9]+ Test: /, "") && $0 == name { on = 1; print "Test: " name; next }
    on { print }
    on && index($0, "\"" name "\" end time:") == 1 { exit }
  ' "$1"
}

# Runs CTest in tree $1 with the arguments after it; on failure adds the failed tests to the
# arrays failed (names) and failed_numbers (CTest's numbers), and the run's log to file $log.
run_ctest() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 "$@") && return 0
  local line
  while IFS= read -r line; do
    failed+=("${line#*:}")
    failed_numbers+=("${line%%:*}")
  done <"$dir/Testing/Temporary/LastTestsFailed.log"
  cat "$dir/Testing/Temporary/LastTest.log" >>"$log"
  return 1
}

# Builds a tree and runs its tests: first those that need no rig, as many at a time as the
# machine has processors (each works in folders of its own), then those labelled "rig" one at a
# time (they share their rigs' servers and displays, and their timing matters). Any test that
# fails fails the suite, except a rig test: the rig tests that failed are run once more, alone,
# after the others. A rig test that passes then is named at the end as passing only on its second
# run, and its first run's output goes to build/second-runs.log; one that fails again fails the
# suite.
run_suite() {
  local dir=$1 name=$2 build=$3 began=$SECONDS; shift 3
  "$build" "$dir" "$@" || { summary+=("$name: the build failed"); return 1; }
  summary+=("$name: built in $((SECONDS - began)) s")
  began=$SECONDS
  local failed=() failed_numbers=() rigs=() others=() test log firsts
  mapfile -t rigs < <(rig_tests "$dir")
  log=$(mktemp)
  run_ctest "$dir" -LE '^rig$' -j "$(nproc)" || true
  summary+=("$name: tests without a rig took $((SECONDS - began)) s")
  run_ctest "$dir" -L '^rig$' || true
  if [ ${#failed[@]} -eq 0 ]; then
    rm -f "$log"
    summary+=("$name: every test passed in $((SECONDS - began)) s")
    return 0
  fi
  for test in "${failed[@]}"; do
    printf '%s\n' "${rigs[@]}" | grep -qxF -- "$test" || others+=("$test")
  done
  if [ ${#others[@]} -gt 0 ]; then
    rm -f "$log"
    summary+=("$name: failed in $((SECONDS - began)) s: ${failed[*]}")
    return 1
  fi
  firsts=$(mktemp)
  for test in "${failed[@]}"; do
    { echo "=== $name: $test, first run ==="; first_output "$log" "$test"; } >>"$firsts"
  done
  rm -f "$log"
  echo "=== $name: running the failed rig tests again: ${failed[*]} ==="
  local numbers
  numbers=$(printf ',%s' "${failed_numbers[@]}")
  if (cd "$dir" && ctest --output-on-failure --timeout 600 -I "0,0,0$numbers"); then
    cat "$firsts" >>"$second_runs"
    summary+=("$name: passed in $((SECONDS - began)) s, only on a second run: ${failed[*]}")
    rm -f "$firsts"
    return 0
  fi
  rm -f "$firsts"
  summary+=("$name: failed in $((SECONDS - began)) s: $(sed 's/^[0-9]*://' \
    "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd' ') (first run: ${failed[*]})")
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
if [ -s "$second_runs" ]; then
  echo "=== First runs of the tests that passed only on a second run (all in $second_runs) ==="
  tail -n 200 "$second_runs"
fi
echo "=== Summary ==="
printf '%s\n' "${summary[@]}" "whole run: $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit $status
