#!/usr/bin/env bash
# CPU, wake-ups and memory of players playing the same file to the private PulseAudio server, side by
# side, interleaved: tunelet-device, `audacious -H` (with a configuration folder of its own, never the
# user's) and `mpv --no-config --no-video --ao=pulse`. Each plays SECONDS of FILE after a 2 s start;
# CPU is the time on a processor of every thread (schedstat), wake-ups the growth of voluntary and
# nonvoluntary context switches over every thread, of the player and of the sound server. Prints the
# median of ROUNDS rounds. Needs PULSE_SERVER of a server started by scripts/services/pulse.sh.
#   bench/playback_load.sh BUILD_DIR FILE [SECONDS [ROUNDS]]
set -uo pipefail
build=$1 file=$2 seconds=${3:-20} rounds=${4:-3}
work=$(mktemp -d /tmp/tunelet-load.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The private server is the one whose configuration lies beside its socket.
socket=${PULSE_SERVER#unix:}
config=$(dirname "$(dirname "$socket")")/server.pa
server=
for proc in /proc/[0-9]*; do
  if tr '\0' ' ' <"$proc/cmdline" 2>/dev/null | grep -qF -- "$config"; then server=${proc#/proc/}; fi
done
[ -n "$server" ] || { echo "no private PulseAudio server found for $PULSE_SERVER"; exit 1; }

switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { print n + 0 }'; }
rss_kb() { awk '/^VmRSS/ { print $2 }' /proc/"$1"/status; }

start() {
  case $1 in
    tunelet-device)
      mkfifo "$work/in"
      TUNELET_AUDIO=pulse "$build/src/media/tunelet-device" <"$work/in" >/dev/null 2>&1 &
      pid=$!
      exec 3>"$work/in"
      printf 'open "%s" alias a\nplay a\n' "$file" >&3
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
  if [ "$1" = tunelet-device ]; then
    echo "close a" >&3
    exec 3>&-
    rm -f "$work/in"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

players=(tunelet-device audacious mpv)
for round in $(seq "$rounds"); do
  for player in "${players[@]}"; do
    start "$player"
    sleep 2
    s0=$(switches "$pid") c0=$(cpu_ns "$pid") v0=$(switches "$server")
    sleep "$seconds"
    s1=$(switches "$pid") c1=$(cpu_ns "$pid") v1=$(switches "$server") rss=$(rss_kb "$pid")
    stop "$player"
    echo "$player $(((c1 - c0) / 1000000)) $(((s1 - s0) * 100 / seconds)) $(((v1 - v0) * 100 / seconds)) $rss" \
      >>"$work/rounds"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-16s %14s %12s %18s %8s\n' "player" "CPU over ${seconds}s" "wake-ups/s" "server wake-ups/s" "RSS"
for player in "${players[@]}"; do
  cpu=$(awk -v p="$player" '$1 == p { print $2 }' "$work/rounds" | median)
  wake=$(awk -v p="$player" '$1 == p { print $3 }' "$work/rounds" | median)
  serverWake=$(awk -v p="$player" '$1 == p { print $4 }' "$work/rounds" | median)
  rss=$(awk -v p="$player" '$1 == p { print $5 }' "$work/rounds" | median)
  printf '%-16s %12.3f s %12.1f %18.1f %5d MB\n' "$player" "$(awk -v c="$cpu" 'BEGIN { print c / 1000 }')" \
    "$(awk -v w="$wake" 'BEGIN { print w / 100 }')" "$(awk -v w="$serverWake" 'BEGIN { print w / 100 }')" \
    $((rss / 1024))
done
