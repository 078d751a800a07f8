#!/usr/bin/env bash
# scripts/setup's decisions, against stand-ins for dpkg-query, apt-get, id and sudo that record what
# they are asked: what it installs, what it leaves out, how often it asks apt-get to simulate, and what
# it says where it cannot install. Nothing is installed; the real package tools are never called.
set -uo pipefail
setup=$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup
work=$(mktemp -d /tmp/tunelet-test-setup.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0

# The stand-ins read MISSING (packages not installed), REMOVER (a package whose installation removes
# `victim`), UID_SEEN and HAS_SUDO, and append each apt-get call to $work/calls.
mkdir "$work/bin" "$work/sudo-bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
pkg=${*: -1}
[[ " $MISSING " == *" $pkg "* ]] || printf 'install ok installed'
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$CALLS"
[[ " $* " == *" -s "* ]] || exit 0
for p in "$@"; do
  [ "$p" = "$REMOVER" ] && echo "Remv victim [1.0]"
  [[ $p == -* || $p == install ]] || echo "Inst $p (1.0 Debian:12/stable [amd64])"
done
exit 0
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
if [ "$1" = -u ]; then echo "$UID_SEEN"; else exec /usr/bin/id "$@"; fi
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/sudo-bin/sudo"
chmod +x "$work"/bin/* "$work"/sudo-bin/*
# What the script needs besides the stand-ins, without a sudo of the machine's.
for tool in bash awk tr grep sed env dirname cat; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done

# run NAME MISSING REMOVER UID SUDO: runs setup (test set) and keeps its output, status and calls.
run() {
  : >"$work/calls"
  local path=$work/bin
  [ "$5" = sudo ] && path=$work/sudo-bin:$path
  out=$(env -i PATH="$path" CALLS="$work/calls" MISSING="$2" REMOVER="$3" UID_SEEN="$4" \
    TUNELET_SETUP_PIPEWIRE=1 /bin/bash "$setup" test 2>&1)
  status=$?
  simulations=$(grep -c -- '^-s ' "$work/calls")
  installed=$(grep -v -- '^-s ' "$work/calls" | sed -n 's/.* install -q //p')
}
expect() {
  local name=$1 what=$2 got=$3 want=$4
  if [ "$got" = "$want" ]; then echo "ok   - $name: $what"; else
    echo "FAIL - $name: $what: got '$got', wanted '$want'"
    while IFS= read -r line; do echo "       $line"; done <<<"$out"
    failed=$((failed + 1))
  fi
}

# name | missing | remover | uid | sudo | status | simulations | installed | a line of the output
cases=(
  "nothing missing|||1000|none|0|0||"
  "no package removes another|cmake ffmpeg xvfb||0|none|0|1|cmake ffmpeg xvfb|setup: installing cmake ffmpeg xvfb"
  "one would remove another|cmake ffmpeg xvfb|ffmpeg|0|none|0|4|cmake xvfb|setup: left out ffmpeg (it would remove victim): what needs it fails"
  "a user with sudo|cmake||1000|sudo|0|1|cmake|setup: installing cmake"
  "a user without root or sudo|cmake ffmpeg||1000|none|1|0||setup: cmake ffmpeg missing; installing needs root and there is no sudo here: as root, run su -c '$setup test'"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name missing remover uid sudo want_status want_simulations want_installed want_line <<<"$row"
  run "$name" "$missing" "$remover" "$uid" "$sudo"
  expect "$name" status "$status" "$want_status"
  expect "$name" "simulations" "$simulations" "$want_simulations"
  expect "$name" installed "$installed" "$want_installed"
  if [ -n "$want_line" ]; then
    expect "$name" "says" "$(grep -Fx -- "$want_line" <<<"$out")" "$want_line"
  fi
  [ -z "$installed" ] || expect "$name" "never lets apt-get remove" "$(grep -c -- '--no-remove' "$work/calls")" 1
done
[ $failed -eq 0 ]
