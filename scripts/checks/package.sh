#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package from HEAD, its files where a desktop
# looks for them, its desktop entry and AppStream data valid, and the programs unpacked into a scratch
# root working from there (the device plays a WAV and a MIDI file to the WAV capture; the window paints,
# and opens a file through its own module, so a module path that works only in the build tree fails).
# Run by scripts/test; can be run alone: scripts/checks/package.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
title="ちゅーれっとVer1.03"
# shellcheck source-path=SCRIPTDIR/../.. source=tests/e2e/lib.sh
source "$root/tests/e2e/lib.sh"

for need in git python3 Xvfb xdotool xprop xwininfo; do
  command -v $need >/dev/null || { echo "package: $need missing (scripts/setup installs it)"; echo "0 passed, 1 failed"; exit 1; }
done
work=$(mktemp -d /tmp/tunelet-package-check.XXXXXX)
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT
# quiet LOG COMMAND...: runs COMMAND with its output in LOG, which is shown when it fails.
quiet() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# --- one list of packages: setup's run list is the package's Build-Depends and its run-time data ---
names() { tr ',|' '\n' | sed 's/[[:space:]]*(.*//; s/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v -e '^$' -e '^[$]{' | sort -u; }
field() { sed -n "/^$1:/,/^[^ ]/p" "$root/debian/control" | sed "1s/^$1://; /^[^ ]/d"; }
setup_run=$(bash -c "$(sed -n '/^run_packages=(/,/^)/p' "$root/scripts/setup"); printf '%s\n' \"\${run_packages[@]}\"" | sort -u)
build_depends=$(field Build-Depends | names | grep -v '^debhelper-compat$')
# Only the first choice of an alternative is what setup installs.
run_data=$(field Depends | tr ',' '\n' | sed 's/|.*//' | names)
# g++ and make come with build-essential, which every Debian build has and lintian wants unnamed.
declared=$(printf '%s\n' "$build_depends" "$run_data" g++ make | sort -u)
check "setup's run list is Build-Depends with the package's run-time data" \
  diff <(echo "$setup_run") <(echo "$declared")

[ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ] &&
  echo "package: uncommitted changes are not checked here; the package is built from HEAD"
if ! "$root/scripts/package" >"$work/package.log" 2>&1; then
  cat "$work/package.log"
  fail "scripts/package builds a lintian-clean package"
  finish
fi
pass "scripts/package builds a lintian-clean package"
deb=$(ls "$root"/dist/tunelet_"$(git -C "$root" show HEAD:debian/changelog | dpkg-parsechangelog -l - -S Version)"_*.deb)

# --- what the package holds ---------------------------------------------------------------------
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
  usr/bin/tunelet usr/bin/tunelet-device "usr/lib/$multiarch/tunelet/libtunelet_engine.so"
  usr/share/applications/tunelet.desktop usr/share/metainfo/org.tunelet.tunelet.metainfo.xml
  usr/share/man/man1/tunelet.1.gz usr/share/man/man1/tunelet-device.1.gz
  usr/share/doc/tunelet/changelog.Debian.gz usr/share/doc/tunelet/copyright usr/share/lintian/overrides/tunelet
)
for size in 16 22 24 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x$size/apps/tunelet.png"); done
check "the package holds the layout's files and no others" \
  diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
dev=$(dpkg-deb -f "$deb" Depends Recommends | sed 's/^[A-Za-z-]*://' | names | grep -e '-dev$')
check "Depends and Recommends name no -dev package${dev:+ (they name: $dev)}" [ -z "$dev" ]
check "apt-get resolves the package's dependencies on this machine" quiet "$work/apt.log" apt-get -s -q install "$deb"

rootfs=$work/root
dpkg-deb -x "$deb" "$rootfs"
check "the desktop entry is valid" quiet "$work/desktop.log" \
  desktop-file-validate "$rootfs/usr/share/applications/tunelet.desktop"
valid_appstream() {
  local out status=0
  out=$(appstreamcli validate --no-net --pedantic "$1") || status=$?
  echo "$out"
  [ "$status" -eq 0 ] && ! grep -qE '^[EW]:' <<<"$out"
}
check "the AppStream data validates with nothing worse than info" quiet "$work/appstream.log" \
  valid_appstream "$rootfs/usr/share/metainfo/org.tunelet.tunelet.metainfo.xml"

# --- the unpacked device plays to the WAV capture -----------------------------------------------
python3 - "$work/tone.wav" "$work/note.mid" <<'EOF'
import math, struct, sys, wave
# Half a second of 440 Hz, 44.1 kHz stereo.
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", s, s) for s in
                           (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(22050))))
# One middle C for 480 ticks of 480 a quarter at the default 120 per minute: half a second.
track = bytes([0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00])
with open(sys.argv[2], "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
EOF
# play_to_capture FILE CAPTURE: plays FILE to the end through the unpacked device; prints the length
# it reported, then the position and mode once the mode said stopped (within 10 s).
play_to_capture() {
  local reply length mode=playing end=$(($(now_ms) + 10000))
  coproc device { TUNELET_AUDIO=wav:$2 "$rootfs/usr/bin/tunelet-device" 2>"$work/device.log"; }
  ask() { echo "$1" >&"${device[1]}" && IFS= read -r reply <&"${device[0]}" && echo "${reply#*$'\t'}"; }
  ask "open \"$1\" alias a" >/dev/null
  length=$(ask "status a length")
  ask "play a" >/dev/null
  while [ "$mode" != stopped ] && [ "$(now_ms)" -lt "$end" ]; do
    sleep 0.05
    mode=$(ask "status a mode")
  done
  echo "$length $(ask "status a position") $mode"
  ask "close a" >/dev/null
  eval "exec ${device[1]}>&-"
  # shellcheck disable=SC2154 # set by coproc
  wait "$device_PID"
}
frames() { echo $((($(stat -c %s "$1") - 44) / 8)); }  # 44.1 kHz stereo float after a 44-byte header
read -r length position mode < <(play_to_capture "$work/tone.wav" "$work/tone.capture.wav")
check "the unpacked device plays the WAV to its end: 500 ms, 22050 frames (got $length, $position, $mode, $(frames "$work/tone.capture.wav"))" \
  [ "$length $position $mode $(frames "$work/tone.capture.wav")" = "500 500 stopped 22050" ]
read -r length position mode < <(play_to_capture "$work/note.mid" "$work/note.capture.wav")
midi_frames=$(frames "$work/note.capture.wav")
# The synthesiser's release tail rings on for up to two seconds past the length.
played_with_tail() { [ "$length $position $mode" = "500 500 stopped" ] && ((midi_frames >= 22050 && midi_frames <= 22050 + 2 * 44100)); }
check "the unpacked device plays the MIDI file to its end: 500 ms and its tail (got $length, $position, $mode, $midi_frames frames)" \
  played_with_tail

# --- the unpacked window ------------------------------------------------------------------------
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
export LC_ALL=C.UTF-8 LANG=C.UTF-8 XDG_RUNTIME_DIR=$work/runtime TUNELET_AUDIO=null
mkdir -m 700 "$XDG_RUNTIME_DIR"
paints() {
  QT_QPA_PLATFORM=offscreen TUNELET_EXIT_AFTER_FIRST_PAINT=1 timeout 20 "$rootfs/usr/bin/tunelet" | grep '^first-paint '
}
check "the unpacked window paints offscreen" quiet "$work/paint.log" paints

# The module loads on the first file opened: ファイル → 開く in a private Xvfb (no window manager, so
# the keys go where the focus is set), and the length shown.
e2e_out=$work
if ! start_xvfb || ! wait_for 10000 display_is_ours; then
  fail "a private Xvfb starts"
  finish
fi
trace=$work/window.trace
start_bg "$trace" env QT_QPA_PLATFORM=xcb TUNELET_TRACE=1 "$rootfs/usr/bin/tunelet"
player=$last_pid
shown_length() { grep -aqxF "trace lblDispDatalength.Caption=0/500" "$trace"; }
# ファイル → 開く by its access keys, the path typed into the dialog, Enter.
opens_the_wav() {
  local window
  window=$(window_titled "$player" "$title") || return 1
  timeout 10 xdotool windowfocus --sync "$window" key --clearmodifiers alt+f && sleep 0.3 &&
    timeout 10 xdotool key o && sleep 1 && timeout 10 xdotool type --delay 10 "$work/tone.wav" &&
    timeout 10 xdotool key Return && wait_for 5000 shown_length
}
wait_for 15000 window_titled "$player" "$title" >/dev/null
check "the unpacked window opens a WAV through its module and shows 0/500" opens_the_wav
shown_length || { echo "     (trace:)"; tail -n 5 "$trace"; import -window root "$root/dist/package-check.png" 2>/dev/null; }
finish
