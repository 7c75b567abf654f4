#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the whole test suite: once in the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build's (mingw-w64, under wine). --quick skips the
# sanitizer build. Every build treats warnings as errors. Only the tests labelled "rig" may pass
# on a second run (run_suite below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The background jobs: the three trees and how each is built, then the Debian package's test. The normal build compiles the benchmarks too, so that a
# change that breaks one is seen here. Their debugging information is line tables only (-g1):
# enough for every stack a sanitizer, a crash or a profile prints, and a quarter less compiling
# than the full information (-g) of their build types.
run_job() {
  case "$1" in
    asan) "$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug \
            -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
            -DTIRSOLET_SANITIZE=ON -DBUILD_TESTING=ON -DTIRSOLET_BUILD_BENCH=OFF -DTIRSOLET_WERROR=ON ;;
    normal) "$root/scripts/build.sh" "$root/build/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              "${lines_only[@]}" -DBUILD_TESTING=ON -DTIRSOLET_BUILD_BENCH=ON -DTIRSOLET_WERROR=ON ;;
    windows) "$root/scripts/build-windows.sh" "$root/build/windows" "${lines_only[@]}" ;;
    # The Debian package's test (label "package"), which builds the program once more in its own
    # copy of the source, run as CTest would run it, but outside CTest, whose logs in the tree are
    # the normal build's suite's meanwhile.
    package) (cd "$root/build/normal" && ctest --show-only=json-v1 -L '^package$') | python3 -c '
import json, subprocess, sys
tests = json.load(sys.stdin)["tests"]
status = 0 if tests else 1
for test in tests:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    print("===", test["name"], "===", flush=True)
    code = subprocess.run(test["command"], cwd=props.get("WORKING_DIRECTORY"),
                          timeout=props.get("TIMEOUT", 1800)).returncode
    if code == props.get("SKIP_RETURN_CODE"):
        print(test["name"], "skipped")
    elif code != 0:
        print(test["name"], "failed with status", code)
        status = 1
sys.exit(status)' ;;
  esac
}
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
if [ "${1:-}" = --job ]; then run_job "$2"; exit; fi

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" test

# The background jobs (the builds, then the Debian package's test) and the suites that run beside
# one another keep their output, status and summary lines in the folder $jobs. Each test that
# passed only on its second run goes to $second_runs, with the output of its first run.
jobs="$root/build/suite-builds"
second_runs="$root/build/second-runs.log"
rm -rf "$jobs"
mkdir -p "$jobs"
: >"$second_runs"

# The seconds of CPU time that a shell's waited-for children have used, from what bash's `times`
# wrote (its second line: "1m2.500s 0m3.250s", user and system).
export children_cpu='NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%.0f\n", t }'

# Sets cpu_now to the CPU time, in seconds, that the children of this shell that it has waited for
# have used. (Not in a command substitution: a subshell has no children of its own yet.)
cpu_now() {
  local file="$jobs/times.$BASHPID"
  times >"$file"
  cpu_now=$(awk "$children_cpu" "$file")
}

# A line of the summary at the end, kept under the name of what it is about ($1).
say() { printf '%s\n' "$2" >>"$jobs/$1.summary"; }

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

# Runs CTest in tree $1 with the arguments after it, and adds the CPU time it used to part_cpu: read
# in the subshell that runs it, whose only child it is (this shell's own count also takes in each
# background job that ends meanwhile).
ctest_in() {
  local dir=$1 file="$jobs/times.ctest.$BASHPID" status
  shift
  if (cd "$dir" && ctest --output-on-failure --timeout 600 "$@"; status=$?; times >"$file"
      exit $status); then status=0; else status=$?; fi
  part_cpu=$((part_cpu + $(awk "$children_cpu" "$file")))
  return $status
}

# Runs CTest in tree $1 with the arguments after it; on failure adds the failed tests to the
# arrays failed (names) and failed_numbers (CTest's numbers), and the run's log to file $log.
run_ctest() {
  local dir=$1; shift
  ctest_in "$dir" "$@" && return 0
  local line
  while IFS= read -r line; do
    failed+=("${line#*:}")
    failed_numbers+=("${line%%:*}")
  done <"$dir/Testing/Temporary/LastTestsFailed.log"
  cat "$dir/Testing/Temporary/LastTest.log" >>"$log"
  return 1
}

# The background jobs, one after the other from the start of the run (run_job NAME does one),
# at the lowest priority, in a session and so a scheduling group of their own (the kernel shares
# the processors between such groups before it looks at priorities within them): while the tests
# wait on their rigs (a desktop starting, a recording playing), the jobs run on the processors
# those tests leave idle, and give them back whenever a test wants them.
runner=""
stop_runner() { [ -z "$runner" ] || kill -- "-$runner" 2>/dev/null || true; }
trap stop_runner EXIT

# start_jobs NAME... : runs the jobs named, in that order; each one's output goes to $jobs/NAME.log
# and, once it ends, its status, its time and its CPU time to $jobs/NAME.done.
start_jobs() {
  setsid bash -c '
    echo 19 >/proc/self/autogroup 2>/dev/null || true
    jobs=$1; shift
    cpu() { awk "$children_cpu" "$jobs/times.runner"; }
    for name; do
      began=$SECONDS
      times >"$jobs/times.runner"
      used=$(cpu)
      if nice -n 19 "$0" --job "$name" >"$jobs/$name.log" 2>&1; then status=0; else status=$?; fi
      times >"$jobs/times.runner"
      echo "$status $((SECONDS - began)) $(($(cpu) - used))" >"$jobs/$name.done"
    done' "$root/scripts/test.sh" "$jobs" "$@" &
  runner=$!
}

# Waits for job NAME, prints its output, and succeeds when it did; sets took to its time, cpu to its
# CPU time and waited to the time spent waiting for it here.
wait_job() {
  local name=$1 began=$SECONDS status
  until [ -s "$jobs/$name.done" ]; do
    if ! kill -0 "$runner" 2>/dev/null && [ ! -s "$jobs/$name.done" ]; then
      echo "the job $name ended without a word" >>"$jobs/$name.log"
      echo "1 $((SECONDS - began)) 0" >"$jobs/$name.done"
    fi
    sleep 1
  done
  waited=$((SECONDS - began))
  cat "$jobs/$name.log"
  read -r status took cpu <"$jobs/$name.done"
  return "$status"
}

# Runs a part of the tests of tree DIR (NAME; BUILD names its build, WHAT the part), selected by
# the CTest arguments that follow. Any test that fails fails the part, except a rig test: the rig
# tests that failed are run once more, one at a time, after the others. A rig test that passes
# then is named at the end as passing only on its second run, and its first run's output goes to
# build/second-runs.log; one that fails again fails the part.
run_part() {
  local dir=$1 name=$2 build=$3 what=$4 began=$SECONDS part_cpu=0
  shift 4
  local failed=() failed_numbers=() rigs=() others=() test log firsts
  log=$(mktemp)
  if run_ctest "$dir" "$@"; then
    rm -f "$log"
    say "$build" "$name: $what passed in $((SECONDS - began)) s, $part_cpu s of CPU"
    return 0
  fi
  mapfile -t rigs < <(rig_tests "$dir")
  for test in "${failed[@]}"; do
    printf '%s\n' "${rigs[@]}" | grep -qxF -- "$test" || others+=("$test")
  done
  if [ ${#others[@]} -gt 0 ]; then
    rm -f "$log"
    say "$build" "$name: $what failed in $((SECONDS - began)) s: ${failed[*]}"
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
  if ctest_in "$dir" -I "0,0,0$numbers"; then
    cat "$firsts" >>"$second_runs"
    say "$build" "$name: $what passed in $((SECONDS - began)) s, only on a second run: ${failed[*]}"
    rm -f "$firsts"
    return 0
  fi
  rm -f "$firsts"
  say "$build" "$name: $what failed in $((SECONDS - began)) s: $(sed 's/^[0-9]*://' \
    "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd' ') (first run: ${failed[*]})"
  return 1
}

# Runs the tests of tree DIR (shown as NAME) once its build (BUILD) is done, but those that run
# alone (run_alone): first those that need no rig, as many at a time as the machine has processors
# (each works in folders of its own), then those labelled "rig", which spend most of their time
# waiting on their rigs (a desktop starting, a balloon's seconds, a recording's length), $rig_jobs
# at a time: each starts its own display and desktop, and CTest's resource locks keep apart the
# tests that share an audio server or wine's desktop. The package's test (label "package") is a
# background job of its own.
run_suite() {
  local dir=$1 name=$2 build=$3 took cpu waited status=0
  wait_job "$build" || { say "$build" "$name: the build failed"; return 1; }
  say "$build" "$name: built in $took s, $cpu s of CPU (beside the tests before it; $waited s waited for here)"
  touch "$jobs/$build.built"
  run_part "$dir" "$name" "$build" "the tests without a rig" -LE '^(rig|package)$' -j "$(nproc)" ||
    status=1
  run_part "$dir" "$name" "$build" "the rig tests" -L '^rig$' -LE '^(package|alone)$' -j "$rig_jobs" ||
    status=1
  return $status
}

# The tests labelled "alone" judge the rig's signal against the clock (a stall, a pause, the end of
# a recording), which a busy test beside them could break: they run one at a time, with no other
# test of the suite beside them (the background jobs take only what they leave idle), in each tree
# that built.
run_alone() {
  local dir=$1 name=$2 build=$3
  [ -f "$jobs/$build.built" ] || return 0
  run_part "$dir" "$name" "$build" "the tests that run alone" -L '^alone$'
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

rig_jobs=${TIRSOLET_RIG_JOBS:-$(($(nproc) + 1))}
status=0
order=(normal windows package)
[ $quick -eq 1 ] || order=(asan "${order[@]}")
start_jobs "${order[@]}"
echo "=== Formatting ==="
"$root/scripts/check-format.sh" || { status=1; say format "formatting: files differ"; }
if [ $quick -eq 0 ]; then
  echo "=== Sanitizer build (ASan + UBSan) ==="
  run_suite "$root/build/asan" "sanitizer build" asan || status=1
  run_alone "$root/build/asan" "sanitizer build" asan || status=1
fi
# The Windows tests (wine, its own desktop and rigs) run beside the normal build's, whose rig tests
# leave most of the processors idle; their output is printed once they are done.
echo "=== Windows core and program (mingw-w64, tests under wine), beside the normal build ==="
run_suite "$root/build/windows" "Windows build" windows >"$jobs/windows.tests.log" 2>&1 &
windows=$!
echo "=== Normal build ==="
run_suite "$root/build/normal" "normal build" normal || status=1
wait "$windows" || status=1
echo "=== Windows core and program (mingw-w64, tests under wine) ==="
cat "$jobs/windows.tests.log"
echo "=== The tests that run alone, once the normal and the Windows builds' others are done ==="
run_alone "$root/build/normal" "normal build" normal || status=1
run_alone "$root/build/windows" "Windows build" windows || status=1
echo "=== The Debian package ==="
if wait_job package; then
  say package "the Debian package: built and checked in $took s, $cpu s of CPU (beside the tests)"
else
  status=1
  say package "the Debian package: failed (above)"
fi
if [ -s "$second_runs" ]; then
  echo "=== First runs of the tests that passed only on a second run (all in $second_runs) ==="
  tail -n 200 "$second_runs"
fi
echo "=== Summary ==="
for part in format asan normal windows package; do
  [ ! -f "$jobs/$part.summary" ] || cat "$jobs/$part.summary"
done
cpu_now
echo "whole run: $((SECONDS / 60)) min $((SECONDS % 60)) s, $cpu_now s of CPU in its processes"
exit $status
