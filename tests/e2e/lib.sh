# Helpers of the end-to-end run (scripts/checks/e2e.sh): a private X server with a window manager and
# a notification area, the player started with its trace, waits that poll with a timeout, and checks
# that count what passed.
# shellcheck shell=bash disable=SC2154,SC2034  # e2e.sh sets the globals used here, and uses those set here

passed=0
failed=0
started_pids=()

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_for TIMEOUT_MS COMMAND...: runs COMMAND every 50 ms until it succeeds; fails after the timeout.
wait_for() {
  local timeout=$1 end
  shift
  end=$(($(now_ms) + timeout))
  while :; do
    "$@" && return 0
    [ "$(now_ms)" -ge "$end" ] && return 1
    sleep 0.05
  done
}

pass() {
  passed=$((passed + 1))
  echo "ok   - $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL - $*"
}
# check NAME COMMAND...: one result line for one thing a person would see or hear.
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# start_bg LOG COMMAND...: starts COMMAND in the background and remembers its id for the cleanup.
start_bg() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 </dev/null &
  last_pid=$!
  started_pids+=("$last_pid")
}

# True while pid is still a child of this script: an id reaped earlier may belong to another program.
ours_alive() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }

stop_started() {
  local pid
  for pid in "${started_pids[@]}"; do ours_alive "$pid" && kill "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do
    wait_for 3000 bash -c "! kill -0 $pid 2>/dev/null" || { ours_alive "$pid" && kill -9 "$pid" 2>/dev/null; }
  done
}

# --- the private display ------------------------------------------------------------------------

# Starts Xvfb on a free display number and exports DISPLAY for it. The server's lock file names its
# id, which is how display_is_ours knows the display later.
start_xvfb() {
  local number
  for number in $(seq 90 199); do
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$e2e_out/xvfb.log" 2>&1 </dev/null &
    xvfb_pid=$!
    started_pids+=("$xvfb_pid")
    export DISPLAY=:$number
    unset WAYLAND_DISPLAY XAUTHORITY
    # Another server may have taken the number in between: then ours exits and the next one is tried.
    wait_for 10000 bash -c "! kill -0 $xvfb_pid 2>/dev/null || [ -S /tmp/.X11-unix/X$number ]"
    display_is_ours && return 0
  done
  return 1
}

# True only when DISPLAY is the server this run started: its lock file names our Xvfb's id.
display_is_ours() {
  local number=${DISPLAY#:}
  number=${number%%.*}
  [[ "$DISPLAY" =~ ^:[0-9]+$ ]] || return 1
  [ -r "/tmp/.X$number-lock" ] || return 1
  [ "$(tr -d ' \n' <"/tmp/.X$number-lock")" = "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null
}

# --- windows ------------------------------------------------------------------------------------

# Every window that pid owns (by _NET_WM_PID).
windows_of() { xdotool search --pid "$1" 2>/dev/null; }

window_title() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }

map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: *//p'; }

viewable() { [ "$(map_state "$1")" = IsViewable ]; }

# The viewable window of pid titled TITLE.
window_titled() {
  local w
  for w in $(windows_of "$1"); do
    if [ "$(window_title "$w")" = "$2" ] && viewable "$w"; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# The top-level window of pid titled TITLE, viewable or not.
any_window_titled() {
  local w
  for w in $(windows_of "$1"); do
    [ "$(window_title "$w")" = "$2" ] && xprop -id "$w" WM_STATE >/dev/null 2>&1 && { echo "$w"; return 0; }
  done
  for w in $(windows_of "$1"); do
    [ "$(window_title "$w")" = "$2" ] && { echo "$w"; return 0; }
  done
  return 1
}

# The window of pid that the notification area has embedded: a descendant of one of trayer's windows.
tray_icon_of() {
  local tree w t
  tree=$(for t in $(windows_of "$trayer_pid"); do xwininfo -tree -id "$t" 2>/dev/null; done)
  for w in $(windows_of "$1"); do
    if grep -q "^ *$(printf '0x%x' "$w") " <<<"$tree" && viewable "$w"; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

has_tray_icon() { tray_icon_of "$1" >/dev/null; }

# The window manager's record of a window: Normal, Iconic (minimised, with its taskbar button) or
# nothing once the window is withdrawn (hidden, no taskbar button).
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^.*window state: *//p'; }
withdrawn() { ! viewable "$1" && [ -z "$(wm_state "$1")" ]; }
iconic() { ! viewable "$1" && [ "$(wm_state "$1")" = Iconic ]; }

# Viewable with the normal WM_STATE and not hidden.
shown_normal() {
  viewable "$1" && [ "$(wm_state "$1")" = Normal ] &&
    ! xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN
}

# How many viewable windows pid has; popups and boxes add one each.
viewable_count() {
  local w n=0
  for w in $(windows_of "$1"); do viewable "$w" && n=$((n + 1)); done
  echo $n
}
more_windows_than() { [ "$(viewable_count "$1")" -gt "$2" ]; }
# no_new_window_within MS PID COUNT: true when pid still has no more than COUNT windows after MS.
no_new_window_within() { ! wait_for "$1" more_windows_than "$2" "$3"; }

# click_at WINDOW X Y [BUTTON]: a press and release at a point of the window's inside.
click_at() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; }

click_centre() {
  local w=$1 button=${2:-1} width height
  eval "$(xwininfo -id "$w" | sed -n 's/^ *Width: */width=/p; s/^ *Height: */height=/p')"
  click_at "$w" $((width / 2)) $((height / 2)) "$button"
}

screenshot() { import -window root "$e2e_out/$1.png" 2>/dev/null || echo "     (screenshot $1 not saved)"; }

# --- the player's trace -------------------------------------------------------------------------

# The last value traced for NAME (for example lblDispDatalength.Caption), empty if none yet.
traced() { grep -a "^trace $1=" "$trace_log" | tail -n 1 | cut -d= -f2-; }

traced_line() { grep -aqxF "trace $1" "$trace_log"; }

# The count of trace lines so far, to look only at lines after a point.
trace_mark() { wc -l <"$trace_log"; }
traced_since() { tail -n +"$(($1 + 1))" "$trace_log" | grep -aqxF "trace $2"; }

# The label's position and length.
label_position() { local c; c=$(traced lblDispDatalength.Caption); echo "${c%%/*}"; }
label_length() { local c; c=$(traced lblDispDatalength.Caption); echo "${c#*/}"; }
label_is_loaded() { [[ "$(traced lblDispDatalength.Caption)" =~ ^0/[0-9]+$ ]] && [ "$(label_length)" -gt 0 ]; }
position_above() { local p; p=$(label_position); [[ "$p" =~ ^[0-9]+$ ]] && [ "$p" -gt "$1" ]; }
# True when the label's position has not moved for half a second: five position ticks.
position_steady() {
  local before
  before=$(label_position)
  sleep 0.5
  [ -n "$before" ] && [ "$(label_position)" = "$before" ]
}
position_below() { local p; p=$(label_position); [[ "$p" =~ ^[0-9]+$ ]] && [ "$p" -lt "$1" ]; }

# --- the recording ------------------------------------------------------------------------------

# Bytes of s16le mono 44.1 kHz per millisecond, as the recorder writes them.
bytes_per_ms=88

recording_size() { stat -c %s "$recording" 2>/dev/null || echo 0; }
recording_beyond() { [ "$(recording_size)" -ge "$1" ]; }

# analyze FROM_BYTE [TO_BYTE]: sets onset_ms, sound_ms and freq for that part of the recording.
onset_ms=-1 sound_ms=0 freq=0
analyze() {
  local out
  out=$("$tool" analyze "$recording" "$@") || return 1
  eval "$out"
}

# True once the recording after FROM_BYTE carries sound.
sound_after() { analyze "$1" && [ "$onset_ms" -ge 0 ] && [ "$sound_ms" -ge 200 ]; }

# True once the recording holds MS milliseconds after FROM_BYTE, so a check can look at them.
recorded_for() { recording_beyond $(($1 + $2 * bytes_per_ms)); }

# --- typing -------------------------------------------------------------------------------------

# Binds every non-ASCII character of TEXT to a key of the private server's keymap, so that xdotool
# types it as an ordinary key: its own way, one scratch key remapped per character, loses keys. The
# keys taken are the unnamed extra ones (<I…>, multimedia keys at most), from the top down.
bind_characters() {
  local text=$1 keymap=$e2e_tmp/keymap.xkb lines=$e2e_tmp/keymap.lines keys=() name ch i n=0
  xkbcomp -xkb "$DISPLAY" "$keymap" 2>/dev/null || return 1
  while read -r name; do
    grep -q "modifier_map.*<$name>" "$keymap" || keys+=("$name")
  done < <(grep -o '<I[0-9]*> = [0-9]*;' "$keymap" | sed 's/^<\(I[0-9]*\)>.*/\1/' | sort -t I -k 2 -rn)
  : >"$lines"
  local -A bound=()
  for ((i = 0; i < ${#text}; i++)); do
    ch=${text:i:1}
    { [ "$(printf '%d' "'$ch")" -gt 127 ] && [ -z "${bound[$ch]:-}" ]; } || continue
    [ $n -lt ${#keys[@]} ] || return 1
    bound[$ch]=1
    printf '    key <%s> { [ U%04X ] };\n' "${keys[n]}" "'$ch" >>"$lines"
    n=$((n + 1))
  done
  [ $n -gt 0 ] || return 0
  # At the end of the symbols section, where a later definition of a key replaces an earlier one.
  awk -v lines="$lines" '
    /^xkb_symbols/ { inside = 1 }
    inside && /^};/ { while ((getline line < lines) > 0) print line; inside = 0 }
    { print }' "$keymap" >"$keymap.new" && xkbcomp "$keymap.new" "$DISPLAY" 2>/dev/null
}
