# shellcheck shell=bash
# The tunelet window driven with xdotool as a person would, for the benchmarks that measure it; sourced.

# The window of process $1 once it has mapped (within 10 s), on standard output.
window_of() {
  local w=
  for _ in $(seq 100); do
    w=$(xdotool search --pid "$1" --name 'ちゅーれっと' 2>/dev/null | head -n 1) && [ -n "$w" ] && break
    sleep 0.1
  done
  [ -n "$w" ] && echo "$w"
}

# In window $1: 開く through its access keys, the path $2 typed into the dialog, then the Play button.
open_and_play() {
  local height
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key o
  sleep 1
  xdotool type --delay 5 "$2"
  xdotool key Return
  sleep 1
  height=$(xwininfo -id "$1" | sed -n 's/^ *Height: *//p')
  xdotool mousemove --window "$1" 20 $((height - 95 + 44)) click 1
}
