# The desktop's media controls, tried with playerctl as a panel or a media key would use them: the
# player on a session bus of this run's own, on which no StatusNotifierWatcher runs, so that its icon
# still goes to trayer. Sourced by scripts/checks/e2e.sh, whose helpers and fixtures it uses.
# shellcheck shell=bash disable=SC2154  # e2e.sh and lib.sh set the globals used here

# pctl ARGS...: playerctl talking to this player only, on the private bus.
pctl() { timeout 5 playerctl --player=tunelet "$@" 2>/dev/null; }

# mpris_call METHOD [ARGS...]: a call straight to the player, for what playerctl would not send (it
# asks CanPlay first, a panel or a media key may not).
mpris_call() {
  timeout 5 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunelet /org/mpris/MediaPlayer2 \
    "org.mpris.MediaPlayer2.Player.$1" "${@:2}" >/dev/null 2>&1
}

status_is() { [ "$(pctl status)" = "$1" ]; }
listed() { timeout 5 playerctl --list-all 2>/dev/null | grep -qx tunelet; }

# The position playerctl reads, in milliseconds, within 300 ms of the label's.
position_matches_label() {
  local label seconds
  label=$(label_position)
  seconds=$(pctl position) || return 1
  awk -v s="$seconds" -v l="$label" 'BEGIN { d = s * 1000 - l; if (d < 0) d = -d; exit !(d <= 300) }'
}

# silent_after MARK: no sound from 400 ms after MARK for the next 600 ms.
silent_after() {
  wait_for 5000 recorded_for "$1" 1000
  analyze $(($1 + 400 * bytes_per_ms)) $(($1 + 1000 * bytes_per_ms))
  [ "$sound_ms" -le 20 ]
}

run_mpris() {
  echo "-- media controls: playerctl on a private session bus"
  local need
  for need in dbus-daemon dbus-send playerctl; do
    command -v $need >/dev/null || { fail "mpris: $need missing (scripts/setup installs it)"; return; }
  done
  local address_file=$e2e_tmp/bus.address
  start_bg "$e2e_out/dbus.log" dbus-daemon --session --nofork --print-address=3 3>"$address_file"
  if ! wait_for 5000 test -s "$address_file"; then
    fail "mpris: a private session bus starts"
    return
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
  export DBUS_SESSION_BUS_ADDRESS

  local long="$fixtures/ラ の音 10s.wav"
  "$tool" wav "$long" 10
  start_player mpris
  check "mpris: window titled $title" [ -n "$main_window" ]
  [ -n "$main_window" ] || { unset DBUS_SESSION_BUS_ADDRESS; return; }
  check "mpris: the tray icon still goes to the notification area" wait_for 10000 has_tray_icon "$player_pid"
  check "mpris: playerctl lists tunelet" wait_for 5000 listed
  check "mpris: status with nothing loaded is Stopped" status_is Stopped

  local mark
  mark=$(recording_size)
  pctl play
  pctl play-pause
  mpris_call Play
  mpris_call PlayPause
  check "mpris: play with nothing loaded does nothing" no_change_within 1000 lblDispDatalength.Caption ""
  [ "$sound" -eq 1 ] && check "mpris: ... and stays silent" silent_after "$mark"

  open_file "$long"
  check "mpris: loaded" wait_for 10000 label_is_loaded
  local length
  length=$(label_length)
  check "mpris: status after load is Stopped" status_is Stopped
  check "mpris: metadata length is the label's ($(pctl metadata mpris:length) us)" \
    [ "$(pctl metadata mpris:length)" = "${length}000" ]
  check "mpris: metadata title is the file's name" [ "$(pctl metadata xesam:title)" = "${long##*/}" ]

  mark=$(recording_size)
  pctl play
  check "mpris: play: status Playing" wait_for 3000 status_is Playing
  if [ "$sound" -eq 1 ]; then
    check "mpris: play is heard" wait_for 4000 sound_after "$mark"
  fi
  wait_for 3000 position_above 300
  check "mpris: position within 0.3 s of the label ($(pctl position) s, label $(label_position) ms)" \
    position_matches_label

  mark=$(recording_size)
  pctl pause
  check "mpris: pause: status Paused" wait_for 3000 status_is Paused
  [ "$sound" -eq 1 ] && check "mpris: pause silences the recording" silent_after "$mark"

  mark=$(recording_size)
  pctl play-pause
  check "mpris: play-pause while paused plays" wait_for 3000 status_is Playing
  [ "$sound" -eq 1 ] && check "mpris: ... and is heard" wait_for 4000 sound_after "$mark"

  local marked
  marked=$(trace_mark)
  mark=$(recording_size)
  pctl position 1.5
  check "mpris: position 1.5 seeks there (label 1500/$length)" \
    wait_for 3000 traced_since "$marked" "lblDispDatalength.Caption=1500/$length"
  [ "$sound" -eq 1 ] && check "mpris: ... and playback goes on from there" wait_for 4000 sound_after "$mark"
  check "mpris: ... the label moves on from 1500" wait_for 3000 position_above 1500

  pctl stop
  check "mpris: stop: the label reads 0/$length" wait_for 3000 traced_line "lblDispDatalength.Caption=0/$length"
  check "mpris: stop: status Stopped" wait_for 3000 status_is Stopped

  pctl loop Track
  check "mpris: loop Track checks 反復再生" wait_for 3000 traced_line "mnuRepeat.Checked=true"
  check "mpris: loop reads Track" [ "$(pctl loop)" = Track ]
  pctl loop None
  check "mpris: loop None unchecks it" wait_for 3000 traced_line "mnuRepeat.Checked=false"
  check "mpris: loop reads None" [ "$(pctl loop)" = None ]

  # Under the exit question nothing may run behind the box.
  focus_main
  xdo key --clearmodifiers alt+e
  if wait_box "終了確認"; then
    marked=$(trace_mark)
    mark=$(recording_size)
    pctl play
    mpris_call Seek int64:1000000
    pctl loop Track
    check "mpris: under the exit question play, seek and loop do nothing" \
      bash -c "sleep 1; ! tail -n +$((marked + 1)) '$trace_log' | grep -aq '^trace '"
    [ "$sound" -eq 1 ] && check "mpris: ... and it stays silent" silent_after "$mark"
    check "mpris: ... while reads still answer" status_is Stopped
    xdo key Escape
    wait_for 5000 traced_since "$marked" "box answered 終了確認=No"
  else
    fail "mpris: the exit question comes up"
  fi

  if exit_player; then
    pass "mpris: 終了(&E), Yes ends it"
    check "mpris: the name is gone from the bus" bash -c "! timeout 5 playerctl --list-all 2>/dev/null | grep -qx tunelet"
  else
    fail "mpris: 終了(&E), Yes ends it"
  fi
  unset DBUS_SESSION_BUS_ADDRESS
}

# no_change_within MS NAME VALUE: the traced NAME still reads VALUE after MS.
no_change_within() {
  sleep "$(awk -v ms="$1" 'BEGIN { print ms / 1000 }')"
  [ "$(traced "$2")" = "$3" ]
}
