#!/usr/bin/env bash
# The whole player tried as a person would: the real build/src/window/tunelet in a private Xvfb with
# openbox and trayer as the notification area, driven with xdotool keys and clicks, its sound recorded
# from the private PulseAudio server's monitor (scripts/services/pulse.sh), what it shows read from its
# TUNELET_TRACE lines. Screenshots go to BUILD/e2e/. Run by scripts/test after CTest; can be run alone:
#   scripts/checks/e2e.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TUNELET_E2E_BUILD:-$root/build}}
bin=$build/src/window/tunelet
tool=$build/tests/e2e/tunelet-e2e-tool
title="ちゅーれっとVer1.03"

# shellcheck source-path=SCRIPTDIR/../.. source=tests/e2e/lib.sh
source "$root/tests/e2e/lib.sh"
# shellcheck source-path=SCRIPTDIR/../.. source=tests/e2e/mpris.sh
source "$root/tests/e2e/mpris.sh"

for need in Xvfb openbox trayer xdotool xprop xwininfo xkbcomp import ffmpeg; do
  command -v $need >/dev/null || { echo "e2e: $need missing (scripts/setup installs it)"; echo "0 passed, 1 failed"; exit 1; }
done
if [ ! -x "$bin" ] || [ ! -x "$tool" ]; then
  echo "e2e: $bin or $tool not built; skipped"
  exit 0
fi

e2e_out=$build/e2e
mkdir -p "$e2e_out"
rm -f "$e2e_out"/*.png "$e2e_out"/*.trace
e2e_tmp=$(mktemp -d /tmp/tunelet-e2e.XXXXXX)
cleanup() {
  stop_started
  rm -rf "$e2e_tmp"
}
trap cleanup EXIT

# Nothing of this run may reach the user's desktop session: no session bus (so the icon goes to our
# trayer, not to a desktop's StatusNotifier host), no session manager, our own display only; and none
# of the user's files: a home of the run's own, so that a personal openbox configuration cannot change
# a result and openbox's log and libpulse's cookie are not written into the user's home.
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER QT_QPA_PLATFORM
export LC_ALL=C.UTF-8 LANG=C.UTF-8
# shellcheck source-path=SCRIPTDIR/../.. source=scripts/services/private_home.bash
source "$root/scripts/services/private_home.bash"
tunelet_private_home "$e2e_tmp/user"

if ! start_xvfb || ! wait_for 10000 display_is_ours; then
  echo "e2e: could not start a private Xvfb"
  echo "0 passed, 1 failed"
  exit 1
fi
# Before any key or click: DISPLAY must be the server this script started.
if ! display_is_ours; then
  echo "e2e: DISPLAY=$DISPLAY is not the Xvfb started here; refusing to drive it"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "e2e: private display $DISPLAY (Xvfb $xvfb_pid)"
start_bg "$e2e_out/openbox.log" openbox --sm-disable
wait_for 10000 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' ||
  echo "e2e: openbox did not come up"
start_bg "$e2e_out/trayer.log" trayer --edge bottom --align right --widthtype pixel --width 120 \
  --heighttype pixel --height 28 --SetDockType true --transparent false
trayer_pid=$last_pid
wait_for 10000 bash -c "xdotool search --pid $trayer_pid >/dev/null 2>&1" || echo "e2e: trayer did not come up"

sound=1
if [ -n "${PULSE_SERVER:-}" ] && command -v parec >/dev/null; then
  export TUNELET_AUDIO=pulse
  recording=$e2e_tmp/monitor.raw
  start_bg "$e2e_out/parec.log" bash -c "exec parec --device='${TUNELET_TEST_MONITOR:-tunelet_test.monitor}' \
    --raw --format=s16le --rate=44100 --channels=1 --latency-msec=20 >'$recording'"
  wait_for 5000 recording_beyond 1 || echo "e2e: the monitor recording does not grow"
else
  sound=0
  export TUNELET_AUDIO=null
  echo "e2e: no private PulseAudio server (scripts/services/pulse.sh not sourced); sound checks skipped"
fi

# --- fixtures: made here, never committed -------------------------------------------------------
fixtures="$e2e_tmp/テスト 曲"
mkdir -p "$fixtures"
wav="$fixtures/ラ の音 440Hz.wav"
"$tool" wav "$wav" 3
ffmpeg -loglevel error -y -i "$wav" -codec:a libmp3lame -b:a 128k "$fixtures/ラ の音.mp3"
ffmpeg -loglevel error -y -i "$wav" -codec:a wmav2 -b:a 128k "$fixtures/ラ の音.wma"
# A format-0 MIDI file: an organ chord (A3 E4 A4) at full volume, held for eight beats (4 s at the
# default tempo, 96 ticks a beat); an organ sustains, so the recording is loud while it plays.
printf '%b' 'MThd\0\0\0\6\0\0\0\1\0\140' 'MTrk\0\0\0\44' '\0\300\20' '\0\260\7\177' \
  '\0\220\71\177' '\0\220\100\177' '\0\220\105\177' '\206\0\200\71\100' '\0\200\100\100' \
  '\0\200\105\100' '\0\377\57\0' >"$fixtures/ラ の音.mid"
broken="$fixtures/壊れた ファイル.wav"
yes 'this is no sound file' | head -c 8192 >"$broken"
bind_characters "$wav$broken$fixtures/ラ の音.mp3" || echo "e2e: could not bind the paths' characters to keys"

# --- driving the player -------------------------------------------------------------------------
xdo() { timeout 10 xdotool "$@"; }

# start_player NAME [untraced]: the player, its standard error in BUILD/e2e/NAME.trace; player_env holds
# further `env` arguments for it alone.
player_env=()
start_player() {
  trace_log=$e2e_out/$1.trace
  if [ "${2:-}" = untraced ]; then
    start_bg "$trace_log" env -u TUNELET_TRACE "${player_env[@]}" "$bin"
  else
    start_bg "$trace_log" env "${player_env[@]}" TUNELET_TRACE=1 "$bin"
  fi
  player_pid=$last_pid
  main_window=
  wait_for 15000 window_titled "$player_pid" "$title" >/dev/null && main_window=$(window_titled "$player_pid" "$title")
}

# The client area is 224 x 95 pixels below the menu bar; the five buttons stand in one row.
button_point() {
  local height index
  height=$(xwininfo -id "$main_window" | sed -n 's/^ *Height: *//p')
  case $1 in
    play) index=0 ;; stop) index=1 ;; pause) index=2 ;; back) index=3 ;; end) index=4 ;;
  esac
  echo "$((8 + 24 * index + 12)) $((height - 95 + 24 + 20))"
}
press_button() {
  # shellcheck disable=SC2046
  click_at "$main_window" $(button_point "$1")
}

focus_main() { xdo windowactivate --sync "$main_window" >/dev/null 2>&1 || xdo windowfocus "$main_window"; }

# The active window is one of the player's own other than the main window: a dialog or a box.
other_window_is_active() {
  local active
  active=$(xdo getactivewindow 2>/dev/null) && [ "$active" != "$main_window" ] &&
    windows_of "$player_pid" | grep -qx "$active"
}

# menu_key TITLE_KEY ENTRY_KEY: opens a menu-bar title by its access key, then chooses an entry.
menu_key() {
  local before
  before=$(viewable_count "$player_pid")
  xdo key --clearmodifiers "$1"
  wait_for 3000 more_windows_than "$player_pid" "$before" || echo "     (the $1 menu did not drop down)"
  xdo key "$2"
}

# ファイル → 開く, the path typed into the dialog, Enter.
open_file() {
  focus_main
  menu_key alt+f o
  if ! wait_for 10000 other_window_is_active; then
    echo "     (no open-file dialog came up)"
    return 1
  fi
  xdo type --delay 10 "$1"
  xdo key Return
}

# The box titled TITLE is up and active; its trace line must have come first.
box_up() { local w; w=$(window_titled "$player_pid" "$1") && [ "$(xdo getactivewindow 2>/dev/null)" = "$w" ]; }
wait_box() {
  wait_for 5000 window_titled "$player_pid" "$1" >/dev/null || return 1
  xdo windowactivate --sync "$(window_titled "$player_pid" "$1")" >/dev/null 2>&1
  wait_for 3000 box_up "$1"
}

player_gone() { ! ours_alive "$player_pid"; }
# Whatever a failed run left running of the player ends before the next one starts.
end_player() { player_gone || { kill "$player_pid"; wait_for 3000 player_gone; }; }

transport_disabled() {
  local c
  for c in cmdPlay cmdStop cmdPause cmdBack cmdEnd slrTimeBar; do
    [ "$(traced $c.Enabled)" = false ] || return 1
  done
}

# Yes to the exit question through "終了(&E)"; the process must end within a second. With NAME, the
# player is playing, and the recording must go on while the question waits.
exit_player() {
  local name=${1:-}
  focus_main
  xdo key --clearmodifiers alt+e
  wait_box "終了確認" || { echo "     (no exit question)"; return 1; }
  if [ -n "$name" ] && [ $sound -eq 1 ]; then
    local mark
    mark=$(recording_size)
    wait_for 3000 recorded_for "$mark" 600
    analyze "$mark" $((mark + 600 * bytes_per_ms))
    check "$name: playback goes on while the question waits (${sound_ms} of 600 ms)" [ "$sound_ms" -ge 500 ]
  fi
  xdo key Return
  local start
  start=$(now_ms)
  wait_for 5000 player_gone || return 1
  exit_ms=$(($(now_ms) - start))
  wait "$player_pid"
  exit_status=$?
}

# Play, then the recording must carry sound within a second; with TONE, the 440 Hz tone.
play_and_listen() {
  local name=$1 tone=$2 mark
  mark=$(recording_size)
  press_button play
  if [ $sound -eq 1 ]; then
    if wait_for 4000 sound_after "$mark"; then
      analyze "$mark"
      check "$name: sound within a second of Play (onset ${onset_ms} ms)" [ "$onset_ms" -le 1000 ]
      if [ "$tone" = tone ]; then
        check "$name: the recording carries 440 Hz (${freq} Hz)" \
          awk -v f="$freq" 'BEGIN { exit !(f > 430 && f < 450) }'
      fi
    else
      fail "$name: the recording stays silent after Play"
    fi
  fi
  local first
  if wait_for 3000 position_above 0; then
    first=$(label_position)
    check "$name: the label's position grows ($first, then more)" wait_for 3000 position_above "$first"
  else
    fail "$name: the label's position never leaves 0 ($(traced lblDispDatalength.Caption))"
  fi
}

# --- the walk through with the WAV --------------------------------------------------------------
run_walkthrough() {
  echo "-- walkthrough: WAV under a path with spaces and Japanese characters"
  start_player walkthrough
  # 1. start
  check "1: window titled $title" [ -n "$main_window" ]
  [ -n "$main_window" ] || return
  check "1: tray icon embedded in the notification area" wait_for 10000 has_tray_icon "$player_pid"
  local icon
  icon=$(tray_icon_of "$player_pid")
  check "1: transport disabled" wait_for 3000 transport_disabled
  screenshot step1-start

  # 2. open
  open_file "$wav"
  check "2: label reads 0/ and the length" wait_for 10000 label_is_loaded
  check "2: the length is the WAV's 3 s ($(label_length))" \
    bash -c "[ '$(label_length)' -ge 2900 ] && [ '$(label_length)' -le 3100 ]"
  check "2: the path box holds the path" [ "$(traced txtDispFpath.Text)" = "$wav" ]
  check "2: transport enabled" [ "$(traced cmdPlay.Enabled)" = true ]
  screenshot step2-opened

  # 3. play
  play_and_listen "3" tone

  # 4. minimise, pause from the popup, back with a left click
  xdo windowminimize "$main_window"
  check "4: minimised, the window is withdrawn: no window, no taskbar button" wait_for 5000 withdrawn "$main_window"
  check "4: the tray icon stays" has_tray_icon "$player_pid"
  screenshot step4-minimised
  local before mark
  before=$(viewable_count "$player_pid")
  click_centre "$icon" 3
  if wait_for 5000 more_windows_than "$player_pid" "$before"; then
    pass "4: a right click pops up the menu"
    xdo key Down Down Down Return
    mark=$(recording_size)
    if [ $sound -eq 1 ]; then
      wait_for 5000 recorded_for "$mark" 1000
      analyze $((mark + 400 * bytes_per_ms)) $((mark + 1000 * bytes_per_ms))
      check "4: 一時停止 silences the recording (${sound_ms} ms of sound)" [ "$sound_ms" -le 20 ]
    fi
    check "4: the position holds while paused" wait_for 3000 position_steady
  else
    fail "4: a right click pops up the menu"
  fi
  check "4: the popup leaves the window hidden" withdrawn "$main_window"
  click_centre "$icon" 1
  check "4: a left click brings the window back in its normal state" wait_for 5000 shown_normal "$main_window"

  # 5. repeat on, seek to end: playback starts again from the start
  focus_main
  menu_key alt+c r
  check "5: 反復再生 is checked" wait_for 3000 traced_line "mnuRepeat.Checked=true"
  local length start
  length=$(label_length)
  press_button end
  start=$(now_ms)
  check "5: seek to end shows $length/$length" wait_for 3000 traced_line "lblDispDatalength.Caption=$length/$length"
  if wait_for 4000 position_below $((length / 2)); then
    local restart_ms=$(($(now_ms) - start))
    check "5: playback restarts from the start within about a second (${restart_ms} ms)" [ "$restart_ms" -le 2000 ]
  else
    fail "5: playback does not restart from the start ($(traced lblDispDatalength.Caption))"
  fi

  # 6. a broken file
  open_file "$broken"
  check "6: the invalid-file warning appears" \
    wait_for 10000 traced_line "box shown エラー: 無効なファイルをオープンしようとしました。"
  wait_box "エラー" || echo "     (the warning's window was not found)"
  screenshot step6-warning
  xdo key Return
  check "6: OK closes the warning" wait_for 5000 traced_line "box answered エラー=OK"
  check "6: the path box is empty" [ -z "$(traced txtDispFpath.Text)" ]

  # 7. close the window, No; then 終了(&E), Yes
  focus_main
  local marked
  marked=$(trace_mark)
  xdo key --clearmodifiers alt+F4
  if wait_for 5000 traced_since "$marked" "box shown 終了確認: プログラムを終了しますか？" && wait_box "終了確認"; then
    pass "7: closing the window asks the exit question"
    local before
    before=$(viewable_count "$player_pid")
    click_centre "$icon" 3
    check "7: under the question a right click on the icon pops nothing" \
      no_new_window_within 1000 "$player_pid" "$before"
    wait_box "終了確認" >/dev/null
    xdo key Escape
    check "7: answered No" wait_for 5000 traced_since "$marked" "box answered 終了確認=No"
    check "7: still running with its window" bash -c "kill -0 $player_pid && [ \"\$(xwininfo -id $main_window | sed -n 's/^ *Map State: *//p')\" = IsViewable ]"
  else
    fail "7: closing the window asks the exit question"
  fi
  if exit_player; then
    check "7: 終了(&E), Yes: the process ends within a second (${exit_ms} ms)" [ "$exit_ms" -le 1000 ]
    check "7: it ends with status 0" [ "$exit_status" -eq 0 ]
    check "7: the tray icon is gone" bash -c "! xwininfo -id $icon >/dev/null 2>&1 || [ \"\$(xwininfo -id $icon | sed -n 's/^ *Map State: *//p')\" != IsViewable ]"
  else
    fail "7: 終了(&E), Yes ends the process"
  fi
}

# --- the other formats, steps 2 and 3 -----------------------------------------------------------
run_format() {
  local name=$1 file=$2 tone=$3
  echo "-- $name: open and play"
  start_player "$name"
  check "$name: window titled $title" [ -n "$main_window" ]
  [ -n "$main_window" ] || return
  open_file "$file"
  wait_for 10000 label_is_loaded
  check "$name: label reads 0/ and the length ($(traced lblDispDatalength.Caption))" label_is_loaded
  play_and_listen "$name" "$tone"
  if exit_player "$name"; then pass "$name: 終了(&E), Yes ends it"; else fail "$name: 終了(&E), Yes ends it"; fi
}

# Only the player runs under a fresh, empty HOME with no XDG_*_HOME, through a whole session: what it
# leaves there is what it wrote. libpulse keeps its cookie in .config/pulse for any client; caches
# (fonts, shaders) go under .cache.
run_fresh_home() {
  echo "-- a fresh HOME: the player writes no files"
  local home=$e2e_tmp/home
  mkdir -m 700 "$home"
  player_env=(-u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home")
  start_player fresh-home
  player_env=()
  check "fresh home: window titled $title" [ -n "$main_window" ]
  [ -n "$main_window" ] || return
  open_file "$wav"
  check "fresh home: loaded" wait_for 10000 label_is_loaded
  press_button play
  check "fresh home: playing" wait_for 3000 position_above 0
  press_button pause
  check "fresh home: paused" wait_for 3000 position_steady
  focus_main
  menu_key alt+f o
  if wait_for 10000 other_window_is_active; then
    xdo key Escape
    check "fresh home: the dialog is cancelled" wait_for 5000 bash -c "! xdotool getactivewindow 2>/dev/null |
      grep -qvx '$main_window'"
  else
    fail "fresh home: the dialog opens"
  fi
  if exit_player; then pass "fresh home: 終了(&E), Yes ends it"; else fail "fresh home: 終了(&E), Yes ends it"; fi
  local left
  left=$(cd "$home" && find . -mindepth 1 ! -path ./.cache ! -path './.cache/*' ! -path ./.config \
    ! -path ./.config/pulse ! -path ./.config/pulse/cookie | sort | tr '\n' ' ')
  check "fresh home: only .cache/… and .config/pulse/cookie are left${left:+ (also ${left% })}" [ -z "$left" ]
}

stays_iconic() { ! wait_for "$1" withdrawn "$2" && iconic "$2"; }

# Without a notification area, minimising must leave the window minimised with its taskbar button:
# hidden, there would be no way back to it.
run_without_tray() {
  echo "-- no notification area"
  ours_alive "$trayer_pid" && kill "$trayer_pid"
  wait_for 5000 bash -c "! kill -0 $trayer_pid 2>/dev/null"
  start_player no-tray untraced
  check "no tray: window titled $title" [ -n "$main_window" ]
  [ -n "$main_window" ] || return
  xdo windowminimize "$main_window"
  check "no tray: minimised, the window stays iconic in the taskbar" wait_for 5000 iconic "$main_window"
  check "no tray: it is not withdrawn a moment later either" stays_iconic 500 "$main_window"
  xdo windowactivate "$main_window" >/dev/null 2>&1
  check "no tray: the taskbar brings it back" wait_for 5000 shown_normal "$main_window"
  if exit_player; then pass "no tray: 終了(&E), Yes ends it"; else fail "no tray: 終了(&E), Yes ends it"; fi
  check "no tray: without TUNELET_TRACE the player writes no trace" bash -c "! grep -aq '^trace ' '$trace_log'"
}

# A sound server that stops answering (SIGSTOP, as a wedged one looks) while the player plays: a click
# on Pause and typing into the path box are answered within a second, and exit still works. The
# server is one of this step's own, so that the run's server is never stopped.
run_stalled_server() {
  echo "-- a sound server that stops answering while playing"
  # The step starts a PulseAudio server of its own; where setup left pulseaudio out (a PipeWire
  # desktop), the run's sound comes from PipeWire alone and the step has no server to stop.
  if [ $sound -eq 0 ] || ! command -v pulseaudio >/dev/null; then
    echo "   (no PulseAudio server program here; skipped)"
    return
  fi
  local dir=$e2e_tmp/stalled
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 700 "$dir/runtime"
  printf 'load-module module-native-protocol-unix socket=%s auth-anonymous=1\nload-module module-null-sink sink_name=stalled\n' \
    "$dir/runtime/native" >"$dir/server.pa"
  start_bg "$e2e_out/stalled-server.log" env XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr
  local server=$last_pid own=unix:$dir/runtime/native
  if ! wait_for 10000 env PULSE_SERVER="$own" timeout 2 pactl info >/dev/null 2>&1; then
    fail "stalled: the step's own server did not start"
    return
  fi
  start_bg /dev/null env PULSE_SERVER="$own" parec --device=stalled.monitor --latency-msec=20 --raw
  local run_server=$PULSE_SERVER run_sink=${PULSE_SINK:-}
  export PULSE_SERVER=$own PULSE_SINK=stalled
  start_player stalled
  export PULSE_SERVER=$run_server PULSE_SINK=$run_sink
  check "stalled: window titled $title" [ -n "$main_window" ]
  [ -n "$main_window" ] || return
  open_file "$wav"
  wait_for 10000 label_is_loaded
  press_button play
  check "stalled: the position grows while the server answers" wait_for 5000 position_above 200
  kill -STOP "$server"
  local height mark start
  height=$(xwininfo -id "$main_window" | sed -n 's/^ *Height: *//p')
  mark=$(trace_mark)
  start=$(now_ms)
  press_button pause
  click_at "$main_window" 100 $((height - 95 + 9))
  xdo key End
  xdo type x
  if wait_for 5000 traced_since "$mark" "txtDispFpath.Text=${wav}x"; then
    local answered=$(($(now_ms) - start))
    check "stalled: a Pause click and typing into the path box answered (${answered} ms)" [ "$answered" -le 1000 ]
  else
    fail "stalled: the typing never reached the path box ($(traced txtDispFpath.Text))"
  fi
  if exit_player; then
    check "stalled: 終了(&E), Yes ends it with the server stopped (${exit_ms} ms)" [ "$exit_ms" -le 1000 ]
  else
    fail "stalled: 終了(&E), Yes ends it with the server stopped"
  fi
  kill -CONT "$server"
  kill "$server"
}

begin=$SECONDS
run_walkthrough
end_player
run_format MP3 "$fixtures/ラ の音.mp3" tone
end_player
run_format WMA "$fixtures/ラ の音.wma" tone
end_player
run_format MIDI "$fixtures/ラ の音.mid" any
end_player
run_mpris
end_player
run_fresh_home
end_player
run_without_tray
end_player
run_stalled_server
end_player

echo "e2e: $((SECONDS - begin)) s; screenshots and traces in $e2e_out"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
