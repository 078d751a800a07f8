#!/usr/bin/env bash
# Screenshots of the player window in a private Xvfb with openbox, after start, after loading a 240 s
# file and at its end, written to BUILD/screenshots/ for a person to look at; checks that the client
# area below the menu bar is 224 × 95 at scale 1 and that the menu bar shows three titles, no more and
# none cut.
#   scripts/checks/window_screenshot.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TUNELET_SCREENSHOT_BUILD:-$root/build}}
bin=$build/src/window/tunelet
out=$build/screenshots

if [ ! -x "$bin" ]; then
  echo "window_screenshot: $bin not built; skipped"
  exit 0
fi
for need in xvfb-run openbox xdotool xwininfo xprop import convert ffmpeg python3; do
  command -v $need >/dev/null || { echo "window_screenshot: $need missing (scripts/setup installs it)"; exit 1; }
done

# Everything below runs on a display of its own, never on the user's.
if [ -z "${TUNELET_SCREENSHOT_INNER:-}" ]; then
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  exec env TUNELET_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 800x600x24 -dpi 96 -nolisten tcp" \
    bash "$0" "$build"
fi

tmp=$(mktemp -d /tmp/tunelet-shot.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$out"
rm -f "$out"/*.png
# A home of its own, so that openbox reads no personal configuration and writes its log here.
# shellcheck source-path=SCRIPTDIR/../.. source=scripts/services/private_home.bash
source "$root/scripts/services/private_home.bash"
tunelet_private_home "$tmp/user"
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export QT_AUTO_SCREEN_SCALE_FACTOR=0 QT_ENABLE_HIGHDPI_SCALING=0 TUNELET_AUDIO=null TUNELET_TRACE=1

# wait_for MS COMMAND...: runs COMMAND every 100 ms until it succeeds or MS have passed.
wait_for() {
  local left=$(($1 / 100))
  shift
  until "$@"; do
    left=$((left - 1))
    [ $left -gt 0 ] || return 1
    sleep 0.1
  done
}

failures=0
check() {
  if [ "$1" = ok ]; then echo "window_screenshot: ok: $2"; else echo "window_screenshot: FAILED: $2"; failures=$((failures + 1)); fi
}

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
wait_for 10000 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' ||
  echo "window_screenshot: openbox did not come up; going on without it"

# Four minutes, so that the label shows a six-digit length beside a six-digit position.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=240" -ac 1 -ar 8000 "$tmp/tone.wav" ||
  { echo "window_screenshot: ffmpeg could not write the fixture"; exit 1; }

"$bin" 2>"$tmp/trace.log" &
pid=$!
pids+=("$pid")
window=
find_window() { window=$(xdotool search --onlyvisible --pid "$pid" --name "ちゅーれっと" 2>/dev/null | head -1); [ -n "$window" ]; }
if ! wait_for 10000 find_window; then
  echo "window_screenshot: FAILED: the window did not appear"; cat "$tmp/trace.log"; exit 1
fi
sleep 0.5  # the first paint after mapping
import -window "$window" "$out/window-start.png"

# Open file through the menu's access keys, the path typed into the dialog's name field.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+f
sleep 0.3
xdotool key o
dialog=
find_dialog() { dialog=$(xdotool search --onlyvisible --pid "$pid" --name "ファイルを開く" 2>/dev/null | head -1); [ -n "$dialog" ]; }
if wait_for 10000 find_dialog; then
  sleep 0.5
  xdotool type --delay 20 "$tmp/tone.wav"
  xdotool key Return
fi
loaded() { grep -q 'lblDispDatalength.Caption=0/[1-9]' "$tmp/trace.log"; }
if wait_for 10000 loaded; then check ok "a file loads through the menu and the dialog"; else check no "a file loads through the menu and the dialog"; fi
sleep 0.5
import -window "$window" "$out/window-loaded.png"

read -r width height < <(xwininfo -id "$window" | awk '/ Width:/ {w=$2} / Height:/ {h=$2} END {print w, h}')

# The picture buttons' wells show exact colours: cmdPlay's saturated blue starts 4 pixels inside
# the button at (8, 24) of the client area, which puts the client area's top below the menu bar.
python3 - "$out/window-loaded.png" "$width" "$height" <<'PY' >"$tmp/measure.txt"
import subprocess, sys
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
w = len(raw) // (3 * height)
px = lambda x, y: tuple(raw[3 * (y * w + x): 3 * (y * w + x) + 3])
well_top = next((y for y in range(height) if px(12, y) == (0, 128, 255)), -1)
menu = well_top - 28 if well_top >= 0 else -1
# The blue well of a button at scale 1 is 17 pixels wide and 32 high.
row = [px(x, well_top) for x in range(w)] if well_top >= 0 else []
well_width = sum(1 for x in range(8, 33) if row and row[x][2] == 255 and row[x][0] < 200)
# Titles on the bar: runs of dark text columns split by gaps of 9 pixels or more (a title keeps 4
# pixels either side of its text; the glyphs inside one stand at most 6 apart).
cols = [any(sum(px(x, y)) < 300 for y in range(0, max(menu, 0))) for x in range(w)]
clusters, gap = [], 99
for x, dark in enumerate(cols):
    if dark:
        if gap >= 9: clusters.append([x, x])
        clusters[-1][1], gap = x, 0
    else:
        gap += 1
# Qt's overflow arrow is narrower than any title, so a narrow last cluster is no title.
titles = sum(1 for a, b in clusters if b - a >= 20)
last = clusters[-1][1] if clusters else -1
print(menu, height - menu if menu >= 0 else -1, well_width, titles if titles == len(clusters) else -len(clusters), last)
PY
read -r menu client well titles last_text <"$tmp/measure.txt"
echo "window_screenshot: window ${width}x${height}, menu bar ${menu} high, client area ${width}x${client}"
# check_that NAME DETAIL COMMAND...: ok when COMMAND succeeds, else failed with DETAIL.
check_that() {
  local name=$1 detail=$2
  shift 2
  if "$@"; then check ok "$name"; else check no "$name ($detail)"; fi
}
check_that "client area 224 x 95" "got ${width} x ${client}" test "$width" = 224 -a "$client" = 95
check_that "pictures at scale 1" "well ${well} wide" test "$well" = 17
check_that "menu bar shows three titles" "found ${titles}, text to x=${last_text}" \
  test "$titles" = 3 -a "$last_text" -lt $((width - 2))

# Seek to end: the label's widest text for the file, "240000/240000", must stand whole in its box.
xdotool mousemove --window "$window" 116 $((height - 95 + 44)) click 1
if wait_for 5000 grep -q 'lblDispDatalength.Caption=240000/240000' "$tmp/trace.log"; then
  sleep 0.3
  import -window "$window" "$out/window-240s-at-end.png"
  check ok "seek to end of a 240 s file shows 240000/240000 (window-240s-at-end.png)"
else
  check no "seek to end of a 240 s file shows 240000/240000"
fi

echo "window_screenshot: screenshots in $out"
[ $failures -eq 0 ]
