# Sourced by scripts/test with one argument, the folder for stop scripts. Starts a private PulseAudio
# server with only a null sink, so that no test can reach a sound card or the user's own server, and
# points PulseAudio and ALSA clients of the run at it.
# shellcheck shell=bash
tunelet_pulse_start() {
  local stops=$1
  { command -v pulseaudio && command -v pactl && command -v parec; } >/dev/null || {
    echo "pulse service: pulseaudio or pulseaudio-utils missing (left out by scripts/setup?); no private PulseAudio" >&2
    return 0
  }
  local dir
  dir=$(mktemp -d /tmp/tunelet-pulse.XXXXXX)
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 700 "$dir/runtime"
  local socket=$dir/runtime/native
  # Its own clients too keep to the private home: libpulse writes a cookie into any client's home.
  local client=(env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" PULSE_SERVER="unix:$socket")
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=tunelet_test
set-default-sink tunelet_test
PA
  # As root the server refuses --system clients of root, so it runs in user mode in a home of its own.
  XDG_RUNTIME_DIR=$dir/runtime HOME=$dir/home \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target="file:$dir/server.log" </dev/null >/dev/null 2>&1 &
  local server=$!
  local tries=0
  until "${client[@]}" timeout 2 pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -ge 50 ] || ! kill -0 $server 2>/dev/null; then
      echo "pulse service: the private server did not start" >&2
      tail -n 5 "$dir/server.log" >&2 2>/dev/null
      kill $server 2>/dev/null || true
      rm -rf "$dir"
      return 0
    fi
    sleep 0.1
  done
  # An idle null sink stalls a new stream for up to 2 s; one reader with a short latency keeps it running
  # in small steps. It also wakes every client every 20 ms, so a benchmark of a quiet desktop asks for
  # none (TUNELET_PULSE_QUIET=1).
  local reader=
  if [ "${TUNELET_PULSE_QUIET:-0}" != 1 ]; then
    "${client[@]}" parec --device=tunelet_test.monitor --latency-msec=20 >/dev/null 2>&1 </dev/null &
    reader=$!
  fi

  export PULSE_SERVER=unix:$socket PULSE_SINK=tunelet_test
  export TUNELET_TEST_PULSE=1 TUNELET_TEST_MONITOR=tunelet_test.monitor

  # shellcheck source=scripts/services/alsa_route.bash
  source "$(dirname "${BASH_SOURCE[0]}")/alsa_route.bash"
  tunelet_route_alsa "$dir"

  cat >"$stops/pulse.stop" <<STOP
kill $reader $server 2>/dev/null
for _ in \$(seq 50); do kill -0 $server 2>/dev/null || break; sleep 0.1; done
kill -9 $reader $server 2>/dev/null
rm -rf "$dir"
exit 0
STOP
}
tunelet_pulse_start "$1"
unset -f tunelet_pulse_start tunelet_route_alsa
