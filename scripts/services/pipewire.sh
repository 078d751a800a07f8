# Sourced by scripts/test with one argument, the folder for stop scripts. Starts a private PipeWire
# with pipewire-pulse and WirePlumber in a runtime folder of its own, with no device monitors (so no
# sound card, camera or Bluetooth device is ever touched) and one null sink, and exports where its
# PulseAudio socket and the sink's monitor are (TUNELET_TEST_PIPEWIRE_SERVER, _MONITOR); scripts/test
# runs the real-sound tests against it too. Where pulseaudio is not installed, it is the run's only
# server: it then exports what scripts/services/pulse.sh would (PULSE_SERVER, TUNELET_TEST_PULSE …).
# shellcheck shell=bash
tunelet_pipewire_start() {
  local stops=$1 need
  for need in pipewire pipewire-pulse wireplumber dbus-daemon pactl parec; do
    command -v $need >/dev/null || {
      echo "pipewire service: $need missing (left out by scripts/setup?); no private PipeWire" >&2
      return 0
    }
  done
  local dir
  dir=$(mktemp -d /tmp/tunelet-pipewire.XXXXXX)
  # shellcheck source=scripts/services/pipewire_config.bash
  source "$(dirname "${BASH_SOURCE[0]}")/pipewire_config.bash"
  tunelet_pipewire_config "$dir"
  unset -f tunelet_pipewire_config
  # Nothing of the user's session: no display for the bell module, a session bus of its own (WirePlumber
  # will not run without one), folders of its own.
  local env=(env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"
    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
    XDG_DATA_HOME="$dir/home/.local/share" PIPEWIRE_RUNTIME_DIR="$dir/runtime")
  local pids=()
  # tunelet_pipewire_part LOG SOCKET COMMAND...: starts one part and waits (bounded) for the socket it makes.
  tunelet_pipewire_part() {
    local log=$1 made=$2 tries=0
    shift 2
    "${env[@]}" "$@" </dev/null >"$dir/$log" 2>&1 &
    pids+=($!)
    until [ -S "$made" ]; do
      tries=$((tries + 1))
      { [ $tries -lt 50 ] && kill -0 "${pids[-1]}" 2>/dev/null; } || break
      sleep 0.1
    done
  }
  tunelet_pipewire_part dbus.log "$dir/runtime/bus" dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/runtime/bus"
  tunelet_pipewire_part pipewire.log "$dir/runtime/pipewire-0" pipewire
  "${env[@]}" wireplumber </dev/null >"$dir/wireplumber.log" 2>&1 &
  pids+=($!)
  "${env[@]}" pipewire-pulse </dev/null >"$dir/pipewire-pulse.log" 2>&1 &
  pids+=($!)
  local socket=$dir/runtime/pulse/native
  # Its own clients too keep to the private home: libpulse writes a cookie into any client's home.
  local client=(env HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" PULSE_SERVER="unix:$socket")
  cat >"$stops/pipewire.stop" <<STOP
kill ${pids[*]} 2>/dev/null
for p in ${pids[*]}; do for _ in \$(seq 30); do kill -0 \$p 2>/dev/null || break; sleep 0.1; done; done
kill -9 ${pids[*]} 2>/dev/null
rm -rf "$dir"
exit 0
STOP
  tries=0
  until "${client[@]}" timeout 2 pactl info 2>/dev/null | grep -q PipeWire; do
    tries=$((tries + 1))
    if [ $tries -ge 50 ]; then
      echo "pipewire service: the private PipeWire did not start" >&2
      tail -n 3 "$dir"/*.log >&2
      bash "$stops/pipewire.stop"
      rm -f "$stops/pipewire.stop"
      return 0
    fi
    sleep 0.1
  done
  if ! "${client[@]}" pactl load-module module-null-sink sink_name=tunelet_test >/dev/null ||
    ! "${client[@]}" pactl set-default-sink tunelet_test; then
    echo "pipewire service: no null sink on the private PipeWire" >&2
    bash "$stops/pipewire.stop"
    rm -f "$stops/pipewire.stop"
    return 0
  fi
  export TUNELET_TEST_PIPEWIRE_SERVER=unix:$socket TUNELET_TEST_PIPEWIRE_MONITOR=tunelet_test.monitor
  # Real-sound tests on it run at most this many at once: it runs without realtime scheduling, and with
  # a dozen clients joining and leaving its graph it misses cycles, leaving gaps in the recordings that
  # are the test server's and not the player's (seen at -j 15, never in 10 runs at -j 4).
  local jobs
  jobs=$(nproc)
  export TUNELET_TEST_PIPEWIRE_JOBS=$((jobs < 4 ? jobs : 4))
  if ! command -v pulseaudio >/dev/null; then
    # The run's only server: every stage leaves its real-sound tests to a run of that many at once.
    export TUNELET_TEST_PIPEWIRE_ONLY=1
    export PULSE_SERVER=unix:$socket PULSE_SINK=tunelet_test
    export TUNELET_TEST_PULSE=1 TUNELET_TEST_MONITOR=tunelet_test.monitor
    # shellcheck source=scripts/services/alsa_route.bash
    source "$(dirname "${BASH_SOURCE[0]}")/alsa_route.bash"
    tunelet_route_alsa "$dir"
    unset -f tunelet_route_alsa
  fi
}
tunelet_pipewire_start "$1"
unset -f tunelet_pipewire_start tunelet_pipewire_part
