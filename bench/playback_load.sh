#!/usr/bin/env bash
# CPU, wake-ups and memory of players playing the same file to the private PulseAudio server, side by
# side, interleaved: the tunelet window (in a private Xvfb with openbox, the file opened through its
# dialog and Play pressed), tunelet-device, `audacious -H` (with a configuration folder of its own,
# never the user's) and `mpv --no-config --no-video --ao=pulse`, and last the window idle with no file.
# Each plays SECONDS of FILE after a 2 s start; CPU is the time on a processor of every thread
# (schedstat), wake-ups the growth of voluntary and nonvoluntary context switches over every thread, of
# the player and of the sound server. Prints the median of ROUNDS rounds with the ratios to audacious -H,
# then our players' wake-ups by thread in the last round. Needs PULSE_SERVER of a server started by
# scripts/services/pulse.sh or scripts/services/pipewire.sh.
# TUNELET_BENCH_PLAYERS (a list of the names above) measures only some of them.
#   bench/playback_load.sh BUILD_DIR FILE [SECONDS [ROUNDS]]
set -uo pipefail
build=$1 file=$2 seconds=${3:-20} rounds=${4:-3}
# shellcheck source=bench/window_driver.sh
source "$(dirname "$0")/window_driver.sh"
# shellcheck source=bench/device_driver.sh
source "$(dirname "$0")/device_driver.sh"
work=$(mktemp -d /tmp/tunelet-load.XXXXXX)
pid=
display_pids=()
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  for p in "${display_pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private PulseAudio is the one whose configuration lies beside its socket; a private PipeWire is
# its daemon, pulse server and session manager, the processes whose runtime folder holds the socket.
socket=${PULSE_SERVER#unix:}
config=$(dirname "$(dirname "$socket")")/server.pa
runtime=$(dirname "$(dirname "$socket")")
server=
for proc in /proc/[0-9]*; do
  if tr '\0' ' ' 2>/dev/null <"$proc/cmdline" | grep -qF -- "$config"; then server=${proc#/proc/}; fi
done
if [ -z "$server" ]; then
  for proc in /proc/[0-9]*; do
    case $(cat "$proc/comm" 2>/dev/null) in pipewire | pipewire-pulse | wireplumber) ;; *) continue ;; esac
    if tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qxF "XDG_RUNTIME_DIR=$runtime"; then
      server="$server ${proc#/proc/}"
    fi
  done
fi
[ -n "$server" ] || { echo "no private sound server found for $PULSE_SERVER"; exit 1; }

# The context switches of every thread of the processes given.
switches() {
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/status 2>/dev/null; done | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'
}
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { print n + 0 }'; }
rss_kb() { awk '/^VmRSS/ { print $2 }' /proc/"$1"/status; }
# One line per thread: its id, its context switches and its name.
thread_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" \
      '/ctxt_switches/ { n += $2 } END { printf "%s %d %s\n", tid, n, name }' "$task/status" 2>/dev/null
  done
}

# A private display for the window, when the tools for one are here.
window=0
if [ -x "$build/src/window/tunelet" ] && command -v Xvfb >/dev/null && command -v openbox >/dev/null &&
  command -v xdotool >/dev/null; then
  for number in $(seq 150 199); do
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
    display_pids+=($!)
    for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$number" ] && break; sleep 0.05; done
    export DISPLAY=:$number
    env -u DBUS_SESSION_BUS_ADDRESS openbox --sm-disable >/dev/null 2>&1 </dev/null &
    display_pids+=($!)
    sleep 1
    window=1
    break
  done
fi

# The window, its file chosen in the open dialog and Play pressed, as a person would; with "idle", only
# started.
start_window() {
  mkdir -p "$work/runtime"
  chmod 700 "$work/runtime"
  XDG_RUNTIME_DIR=$work/runtime TUNELET_AUDIO=pulse env -u DBUS_SESSION_BUS_ADDRESS \
    "$build/src/window/tunelet" >/dev/null 2>&1 </dev/null &
  pid=$!
  local w
  w=$(window_of "$pid") || return 1
  sleep 0.5
  [ "${1:-}" = idle ] && return 0
  open_and_play "$w" "$file"
}

start() {
  case $1 in
    tunelet)
      start_window
      ;;
    tunelet-idle)
      start_window idle
      ;;
    tunelet-device)
      device_play "$build" "$file" "$work/in"
      pid=$device_playing
      ;;
    audacious)
      mkdir -p "$work/audacious"
      XDG_CONFIG_HOME=$work/audacious XDG_DATA_HOME=$work/audacious XDG_CACHE_HOME=$work/audacious \
        env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY audacious -H "$file" >/dev/null 2>&1 </dev/null &
      pid=$!
      ;;
    mpv)
      mpv --no-config --no-video --ao=pulse "$file" >/dev/null 2>&1 </dev/null &
      pid=$!
      ;;
  esac
}

stop() {
  [ "$1" = tunelet-device ] && device_close "$work/in"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

players=(tunelet-device audacious mpv)
[ $window -eq 1 ] && players=(tunelet "${players[@]}" tunelet-idle)
# TUNELET_BENCH_PLAYERS="tunelet audacious" measures only those.
[ -n "${TUNELET_BENCH_PLAYERS:-}" ] && read -ra players <<<"$TUNELET_BENCH_PLAYERS"
for round in $(seq "$rounds"); do
  for player in "${players[@]}"; do
    start "$player"
    sleep 2
    # shellcheck disable=SC2086  # one PID or several
    s0=$(switches "$pid") c0=$(cpu_ns "$pid") v0=$(switches $server)
    thread_switches "$pid" >"$work/threads0"
    sleep "$seconds"
    # shellcheck disable=SC2086
    s1=$(switches "$pid") c1=$(cpu_ns "$pid") v1=$(switches $server) rss=$(rss_kb "$pid")
    thread_switches "$pid" >"$work/threads1"
    # By thread, from the last round, for our own players.
    if [ "$round" = "$rounds" ] && [ "${player#tunelet}" != "$player" ]; then
      awk -v p="$player" -v s="$seconds" 'NR == FNR { n0[$1] = $2; next }
        { name = $3; for (i = 4; i <= NF; i++) name = name " " $i
          printf "  %-14s %-18s %6.1f wake-ups/s\n", p, name, ($2 - n0[$1]) / s }' \
        "$work/threads0" "$work/threads1" >>"$work/by-thread"
    fi
    stop "$player"
    echo "$player $(((c1 - c0) / 1000000)) $(((s1 - s0) * 100 / seconds)) $(((v1 - v0) * 100 / seconds)) $rss" \
      >>"$work/rounds"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-16s %14s %12s %18s %8s %s\n' "player" "CPU over ${seconds}s" "wake-ups/s" "server wake-ups/s" "RSS" \
  "ratios to audacious -H (CPU, wake-ups, server)"
median_of() { awk -v p="$1" -v c="$2" '$1 == p { print $c }' "$work/rounds" | median; }
for player in "${players[@]}"; do
  cpu=$(median_of "$player" 2) wake=$(median_of "$player" 3) serverWake=$(median_of "$player" 4)
  rss=$(median_of "$player" 5)
  ratios=$(awk -v c="$cpu" -v w="$wake" -v v="$serverWake" -v rc="$(median_of audacious 2)" \
    -v rw="$(median_of audacious 3)" -v rv="$(median_of audacious 4)" \
    'BEGIN { if (rc > 0 && rw > 0 && rv > 0) printf "%.2f %.2f %.2f", c / rc, w / rw, v / rv }')
  printf '%-16s %12.3f s %12.1f %18.1f %5d MB %s\n' "$player" "$(awk -v c="$cpu" 'BEGIN { print c / 1000 }')" \
    "$(awk -v w="$wake" 'BEGIN { print w / 100 }')" "$(awk -v w="$serverWake" 'BEGIN { print w / 100 }')" \
    $((rss / 1024)) "$ratios"
done
echo "by thread (last round):"
cat "$work/by-thread"
