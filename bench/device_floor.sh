#!/usr/bin/env bash
# tunelet-device against the decode floor: the CPU of every thread of the device's playing child
# (schedstat) while it plays SHORT and then LONG seconds of FILE to the server of PULSE_SERVER, beside
# `ffmpeg -benchmark -i FILE -t SECONDS -f null -` (user + system time, which leaves out its start-up)
# at the same lengths; interleaved, medians of ROUNDS rounds. Two ratios: of the SHORT runs whole (the
# device's start-up, its connection to the server and the sound it queues ahead all counted), and of
# the steady state, the growth from SHORT to LONG on both sides, in which every start-up cancels out.
#   bench/device_floor.sh BUILD_DIR FILE [SHORT [LONG [ROUNDS]]]
set -uo pipefail
build=$1 file=$2 short=${3:-20} long=${4:-60} rounds=${5:-3}
device=$build/src/media/tunelet-device
[ -x "$device" ] || { echo "device floor: $device not built; skipped"; exit 0; }
command -v ffmpeg >/dev/null || { echo "device floor: ffmpeg missing; skipped"; exit 0; }
# shellcheck source=bench/device_driver.sh
source "$(dirname "$0")/device_driver.sh"
work=$(mktemp -d /tmp/tunelet-floor.XXXXXX)
trap 'rm -rf "$work"' EXIT

# CPU in ms of the device playing $1 seconds.
device_ms() {
  device_play "$build" "$file" "$work/in"
  sleep "$1"
  cat /proc/"$device_playing"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.1f\n", n / 1e6 }'
  device_close "$work/in"
  wait "$device_started"
}

ffmpeg_ms() {
  ffmpeg -nostdin -benchmark -i "$file" -t "$1" -f null - 2>&1 |
    sed -n 's/^bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ printf "%.1f\n", ($1 + $2) * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for _ in $(seq "$rounds"); do
  device_ms "$short" >>"$work/device.short"
  ffmpeg_ms "$short" >>"$work/ffmpeg.short"
  device_ms "$long" >>"$work/device.long"
  ffmpeg_ms "$long" >>"$work/ffmpeg.long"
done
ds=$(median <"$work/device.short") dl=$(median <"$work/device.long")
fs=$(median <"$work/ffmpeg.short") fl=$(median <"$work/ffmpeg.long")
awk -v ds="$ds" -v dl="$dl" -v fs="$fs" -v fl="$fl" -v s="$short" -v l="$long" 'BEGIN {
  printf "%-34s %14s %14s %8s\n", "", "tunelet-device", "decode floor", "ratio"
  printf "%-34s %11.1f ms %11.1f ms %8.2f\n", "whole run of " s " s", ds, fs, ds / fs
  printf "%-34s %11.1f ms %11.1f ms %8.2f\n", "steady state, per " s " s (" s "-" l " s)",
    (dl - ds) * s / (l - s), (fl - fs) * s / (l - s), (dl - ds) / (fl - fs)
}'
