#!/usr/bin/env bash
# Start to first paint and peak RSS of tunelet beside a minimal Qt 6 window built here, in one run,
# in a private Xvfb. Prints the medians and the ratios against the goals; a second reference, the
# minimal window with one line of Japanese text, shows what the fonts cost any window with text.
#   bench/window_start.sh [BUILD_DIR [RUNS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-${TUNELET_BENCH_WINDOW_RUNS:-15}}
bin=$build/src/window/tunelet
[ -x "$bin" ] || { echo "window start: $bin not built; skipped"; exit 0; }

if [ -z "${TUNELET_BENCH_WINDOW_INNER:-}" ]; then
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  exec env TUNELET_BENCH_WINDOW_INNER=1 xvfb-run -a -s "-screen 0 800x600x24 -dpi 96 -nolisten tcp" \
    bash "$0" "$build" "$runs"
fi

work=$build/bench-window
mkdir -p "$work"
minimal=$work/minimal-window
# Built with the flags of the Release tree, so that only what the programs do differs.
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC -I"$root/src" "$root/bench/minimal_window.cpp" "$root/src/window/first_paint.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets) -o "$minimal"

export QT_QPA_PLATFORM=xcb TUNELET_AUDIO=null TUNELET_EXIT_AFTER_FIRST_PAINT=1 XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# One run: "MILLISECONDS_TO_FIRST_PAINT PEAK_RSS_KB".
one_run() {
  local start paint
  start=$EPOCHREALTIME
  paint=$(timeout 20 /usr/bin/time -f '%M' -o "$work/time" "$@" 2>/dev/null | awk '/^first-paint/ {print $2}')
  [ -n "$paint" ] || { echo "nan nan"; return; }
  awk -v s="$start" -v p="$paint" -v k="$(cat "$work/time")" 'BEGIN { printf "%.1f %d", (p - s) * 1000, k }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

: >"$work/tunelet.runs"
: >"$work/minimal.runs"
: >"$work/text.runs"
one_run "$bin" >/dev/null  # warm the page cache for all
one_run "$minimal" >/dev/null
# Interleaved, so that a slow moment of the machine falls on both alike.
for _ in $(seq "$runs"); do
  one_run "$bin" >>"$work/tunelet.runs"
  echo >>"$work/tunelet.runs"
  one_run "$minimal" >>"$work/minimal.runs"
  echo >>"$work/minimal.runs"
  one_run "$minimal" --text >>"$work/text.runs"
  echo >>"$work/text.runs"
done

ours_ms=$(awk '{print $1}' "$work/tunelet.runs" | median)
ref_ms=$(awk '{print $1}' "$work/minimal.runs" | median)
ours_kb=$(awk '{print $2}' "$work/tunelet.runs" | median)
ref_kb=$(awk '{print $2}' "$work/minimal.runs" | median)
text_ms=$(awk '{print $1}' "$work/text.runs" | median)
text_kb=$(awk '{print $2}' "$work/text.runs" | median)
printf '\n%-30s %12s %12s %10s %s\n' "measure ($runs runs, median)" "tunelet" "minimal" "ratio/diff" "goal"
printf '%-30s %12s %12s %10s %s\n' "start to first paint (ms)" "$ours_ms" "$ref_ms" \
  "$(awk -v a="$ours_ms" -v b="$ref_ms" 'BEGIN { printf "%.2f", a / b }')" "ratio at most 1.20"
printf '%-30s %12s %12s %10s %s\n' "peak RSS (MB)" "$(awk -v k="$ours_kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$(awk -v k="$ref_kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$(awk -v a="$ours_kb" -v b="$ref_kb" 'BEGIN { printf "%+.1f", (a - b) / 1024 }')" "at most +15 MB"
printf '%-30s %12s %12s %10s %s\n' "  minimal with text: paint (ms)" "$ours_ms" "$text_ms" \
  "$(awk -v a="$ours_ms" -v b="$text_ms" 'BEGIN { printf "%.2f", a / b }')" "for reference"
printf '%-30s %12s %12s %10s %s\n' "  minimal with text: RSS (MB)" "$(awk -v k="$ours_kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$(awk -v k="$text_kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$(awk -v a="$ours_kb" -v b="$text_kb" 'BEGIN { printf "%+.1f", (a - b) / 1024 }')" "for reference"
