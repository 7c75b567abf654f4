#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the whole test suite: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build's (mingw-w64, under wine). --quick skips the
# sanitizer build. Every build treats warnings as errors. Only the tests labelled "rig" may pass
# on a second run (run_suite below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The three trees and how each is built. The normal build compiles the benchmarks too, so that a
# change that breaks one is seen here.
build_tree() {
  case "$1" in
    asan) "$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug \
            -DTIRSOLET_SANITIZE=ON -DBUILD_TESTING=ON -DTIRSOLET_BUILD_BENCH=OFF -DTIRSOLET_WERROR=ON ;;
    normal) "$root/scripts/build.sh" "$root/build/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DBUILD_TESTING=ON -DTIRSOLET_BUILD_BENCH=ON -DTIRSOLET_WERROR=ON ;;
    windows) "$root/scripts/build-windows.sh" "$root/build/windows" ;;
  esac
}
if [ "${1:-}" = --build-tree ]; then build_tree "$2"; exit; fi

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

# The builds of the trees, one after the other in the background from the start of the run, at the
# lowest priority: while one tree's tests wait on their rigs (a desktop starting, a recording
# playing), the next trees build on the processors those tests leave idle, and give them back
# whenever a test wants them. Each build's output and status go to the folder $builds.
builds="$root/build/suite-builds"
rm -rf "$builds"
mkdir -p "$builds"
builder=""
stop_builder() { [ -z "$builder" ] || kill -- "-$builder" 2>/dev/null || true; }
trap stop_builder EXIT

# start_builds NAME... : builds the trees named, in that order (build_tree NAME does one).
start_builds() {
  setsid bash -c '
    builds=$1; shift
    for name; do
      began=$SECONDS
      if nice -n 19 "$0" --build-tree "$name" >"$builds/$name.log" 2>&1; then status=0; else status=$?; fi
      echo "$status $((SECONDS - began))" >"$builds/$name.done"
    done' "$root/scripts/test.sh" "$builds" "$@" &
  builder=$!
}

# Waits for tree NAME's build, prints its output, and succeeds when it built; sets built_in to the
# build's time and waited to the time spent waiting for it here.
wait_build() {
  local name=$1 began=$SECONDS status
  until [ -s "$builds/$name.done" ]; do
    if ! kill -0 "$builder" 2>/dev/null && [ ! -s "$builds/$name.done" ]; then
      echo "the build of $name ended without a word" >>"$builds/$name.log"
      echo "1 $((SECONDS - began))" >"$builds/$name.done"
    fi
    sleep 1
  done
  waited=$((SECONDS - began))
  cat "$builds/$name.log"
  read -r status built_in <"$builds/$name.done"
  return "$status"
}

# Runs the tests of tree DIR (shown as NAME) once its build (BUILD) is done: first those that need
# no rig, as many at a time as the machine has processors (each works in folders of its own), then
# those labelled "rig", which spend most of their time waiting on their rigs (a desktop starting,
# a balloon's seconds, a recording's length), $rig_jobs at a time: each starts its own display and
# desktop, and CTest's resource locks keep apart the tests that share an audio server or wine's
# desktop; those that judge the rig's signal against the clock run alone (RUN_SERIAL).
# Any test that fails fails the suite, except a rig test: the rig tests that
# failed are run once more, alone, after the others. A rig test that passes then is named at the
# end as passing only on its second run, and its first run's output goes to build/second-runs.log;
# one that fails again fails the suite.
run_suite() {
  local dir=$1 name=$2 build=$3 built_in waited began
  wait_build "$build" || { summary+=("$name: the build failed"); return 1; }
  summary+=("$name: built in $built_in s (beside the tests before it; $waited s waited for here)")
  began=$SECONDS
  local failed=() failed_numbers=() rigs=() others=() test log firsts
  mapfile -t rigs < <(rig_tests "$dir")
  log=$(mktemp)
  run_ctest "$dir" -LE '^rig$' -j "$(nproc)" || true
  summary+=("$name: tests without a rig took $((SECONDS - began)) s")
  run_ctest "$dir" -L '^rig$' -j "$rig_jobs" || true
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

rig_jobs=${TIRSOLET_RIG_JOBS:-$(($(nproc) + 1))}
status=0
trees=(normal windows)
[ $quick -eq 1 ] || trees=(asan "${trees[@]}")
start_builds "${trees[@]}"
echo "=== Formatting ==="
"$root/scripts/check-format.sh" || { status=1; summary+=("formatting: files differ"); }
if [ $quick -eq 0 ]; then
  echo "=== Sanitizer build (ASan + UBSan) ==="
  run_suite "$root/build/asan" "sanitizer build" asan || status=1
fi
echo "=== Normal build ==="
run_suite "$root/build/normal" "normal build" normal || status=1
echo "=== Windows core and program (mingw-w64, tests under wine) ==="
run_suite "$root/build/windows" "Windows build" windows || status=1
if [ -s "$second_runs" ]; then
  echo "=== First runs of the tests that passed only on a second run (all in $second_runs) ==="
  tail -n 200 "$second_runs"
fi
echo "=== Summary ==="
printf '%s\n' "${summary[@]}" "whole run: $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit $status
