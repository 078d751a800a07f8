#!/usr/bin/env bash
# Builds the engine's, the player core's and the window's tests under AddressSanitizer (with
# UndefinedBehaviorSanitizer), and the engine's and the core's under ThreadSanitizer, each in a tree of
# its own, and runs them (the window's offscreen); any report fails the stage.
# Run by scripts/test after CTest; can be run alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc)
supp=$root/tests/sanitizers

# Timing checks of real-time tests skip on this; sanitizers slow everything down.
export TUNELET_SANITIZER_BUILD=1
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:exitcode=86:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:exitcode=88:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

# Where the run's only server is the private PipeWire, its real-sound tests run as few at once as
# scripts/services/pipewire.sh says, as scripts/test runs them.
run_ctest() {
  if [ "${TUNELET_TEST_PIPEWIRE_ONLY:-0}" = 1 ]; then
    ctest -j "$jobs" --timeout 600 -LE real-sound && ctest -j "$TUNELET_TEST_PIPEWIRE_JOBS" --timeout 600 -L real-sound
  else
    ctest -j "$jobs" --timeout 600
  fi
}

status=0
run_tree() {
  local sanitizer=$1 type=$2 dir=$root/build-$3 window=$4
  echo "-- $sanitizer: configuring and building $dir ($type, window $window)"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DTUNELET_SANITIZE="$sanitizer" \
    -DTUNELET_WINDOW="$window" -DTUNELET_BENCH=OFF -DTUNELET_FUZZ=OFF -DTUNELET_TESTS=ON >/dev/null
  # With the benchmarks off, the default target is the engine, the core, the window if on, and their tests.
  if ! cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log"
    echo "-- $sanitizer: build failed (full log: $dir/build.log)"
    status=1
    return
  fi
  echo "-- $sanitizer: running tests"
  # The full log is long; show the summary, and the output of the tests that failed.
  if (cd "$dir" && run_ctest >"$dir/ctest.log" 2>&1); then
    grep -E '^[0-9]+% tests passed' "$dir/ctest.log"
  else
    status=1
    sed -n '/tests passed/,$p' "$dir/ctest.log"
    (cd "$dir" && ctest --rerun-failed --output-on-failure --timeout 600 2>&1 | head -n 400) || true
    echo "-- $sanitizer: tests failed (full log: $dir/ctest.log)"
  fi
}

start=$SECONDS
run_tree address Debug asan ON
# Qt's own threads are not built for ThreadSanitizer; the window runs on one thread anyway.
run_tree thread RelWithDebInfo tsan OFF
echo "-- sanitizer stage took $((SECONDS - start)) s"
exit $status
