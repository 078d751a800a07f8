# shellcheck shell=bash
# tunelet-device driven through its standard input, for the benchmarks that measure it; sourced.

# Starts BUILD's device ($1) reading the fifo $3 (made here) and has it play FILE ($2) as alias a.
# Sets device_started to the process started and device_playing to the child it plays in, which the
# figures are of; the commands go through file descriptor 3 until device_close.
device_play() {
  mkfifo "$3"
  TUNELET_AUDIO=pulse "$1/src/media/tunelet-device" <"$3" >/dev/null 2>&1 &
  device_started=$!
  exec 3>"$3"
  printf 'open "%s" alias a\nplay a\n' "$2" >&3
  local child='' tries=0
  until child=$(pgrep -P "$device_started" -x tunelet-device) || [ $((tries += 1)) -gt 200 ]; do sleep 0.01; done
  # shellcheck disable=SC2034  # read by the scripts that source this one
  device_playing=${child:-$device_started}
}

# Closes the alias and the device's input, and removes the fifo $1.
device_close() {
  echo "close a" >&3
  exec 3>&-
  rm -f "$1"
}
