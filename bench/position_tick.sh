#!/usr/bin/env bash
# CPU of one position tick: the window (in a private Xvfb with openbox, FILE opened through its dialog
# and Play pressed, playing to the null output) is measured on its event thread alone, which does
# nothing but the tick ten times a second, over SECONDS after a 2 s start. Beside it, measured alike,
# bench/tick_reference.cpp built here: the least any Qt window pays to repaint a digit's strip ten
# times a second, so the part of a tick that is the toolkit's own shows. With TUNELET_BENCH_PERF=1
# the same seconds are sampled by `perf record -e cpu-clock` (DWARF call graphs, as Qt keeps no frame
# pointers) and the top entries printed; TUNELET_BENCH_PERF_KEEP=PATH keeps the samples for
# `perf report -i PATH`. Sampling slows the thread, so quote the CPU of a run without it.
#   bench/position_tick.sh BUILD_DIR FILE [SECONDS]
set -uo pipefail
build=$1 file=$2 seconds=${3:-20}
# shellcheck source=bench/window_driver.sh
source "$(dirname "$0")/window_driver.sh"
bin=$build/src/window/tunelet
[ -x "$bin" ] || { echo "position tick: $bin not built; skipped"; exit 0; }
for tool in xvfb-run openbox xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "position tick: $tool missing; skipped"; exit 0; }
done

if [ -z "${TUNELET_BENCH_TICK_INNER:-}" ]; then
  exec env -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER TUNELET_BENCH_TICK_INNER=1 \
    xvfb-run -a -s "-screen 0 800x600x24 -dpi 96 -nolisten tcp" bash "$0" "$@"
fi

work=$(mktemp -d /tmp/tunelet-tick.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
openbox --sm-disable >/dev/null 2>&1 </dev/null &
pids+=($!)
sleep 1

# The event thread is the one whose id is the process's.
cpu_ns() { awk '{ print $1 }' "/proc/$1/task/$1/schedstat"; }
per_tick() {
  awk -v c="$2" -v s="$seconds" -v what="$1" \
    'BEGIN { printf "%-22s %.3f s CPU over %d s, %.3f ms per tick (10 a second)\n", what, c / 1e9, s, c / 1e6 / (s * 10) }'
}

# The reference, with the flags of the Release tree and the window's own choice of X transfer.
mkdir -p "$build/bench-window"
reference=$build/bench-window/tick-reference
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC "$(dirname "$0")/tick_reference.cpp" $(pkg-config --cflags --libs Qt6Widgets) \
  -o "$reference" || exit 1
QT_XCB_NO_MITSHM=1 "$reference" >/dev/null 2>&1 </dev/null &
pids+=($!)
sleep 2
c0=$(cpu_ns "${pids[-1]}")
sleep "$seconds"
bare=$(($(cpu_ns "${pids[-1]}") - c0))
per_tick "bare Qt window:" "$bare"
kill "${pids[-1]}"

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime TUNELET_AUDIO=null "$bin" >/dev/null 2>&1 </dev/null &
pid=$!
pids+=("$pid")
w=$(window_of "$pid") || { echo "position tick: the window did not map"; exit 1; }
sleep 0.5
open_and_play "$w" "$file"
sleep 2

c0=$(cpu_ns "$pid")
if [ "${TUNELET_BENCH_PERF:-0}" = 1 ] && command -v perf >/dev/null; then
  perf record -q -e cpu-clock -F 4000 --call-graph dwarf,32768 -t "$pid" -o "$work/perf.data" -- \
    sleep "$seconds" >/dev/null 2>"$work/perf.log"
  [ -s "$work/perf.data" ] || { echo "perf record wrote nothing:"; cat "$work/perf.log"; }
else
  sleep "$seconds"
fi
c1=$(cpu_ns "$pid")
kill -0 "$pid" 2>/dev/null || { echo "position tick: the window ended early"; exit 1; }
per_tick "tunelet event thread:" $((c1 - c0))
awk -v c="$((c1 - c0))" -v b="$bare" 'BEGIN { if (b > 0) printf "ratio to the bare Qt window: %.2f\n", c / b }'
if [ -s "$work/perf.data" ]; then
  [ -n "${TUNELET_BENCH_PERF_KEEP:-}" ] && cp "$work/perf.data" "$TUNELET_BENCH_PERF_KEEP"
  echo "top entries, with what they call (children) and by themselves (self):"
  perf report -i "$work/perf.data" --stdio --children -g none --sort symbol --percent-limit 2.5 2>/dev/null |
    grep -E '^ +[0-9]' | sed -E 's/ +(- +)*$//' |
    grep -vE '\] (0x[0-9a-f]+|_start|main|__libc_start.*|QCoreApplication::exec|QEventLoop::exec)$' | head -n 40
fi
