# Sourced by scripts/services/pipewire.sh, and run by the tests' own private servers
# (tests/support/pulse_server.cpp): tunelet_pipewire_config DIR makes the folders of a private PipeWire
# in DIR (runtime, home, config, state) and writes its configuration.
# shellcheck shell=bash
tunelet_pipewire_config() {
  mkdir -p "$1/runtime" "$1/home" "$1/config/wireplumber/main.lua.d" "$1/state"
  chmod 700 "$1/runtime"
  # WirePlumber's own components without Bluetooth, and its start list without the device monitors.
  cat >"$1/config/wireplumber/wireplumber.conf" <<'CONF'
context.properties = { log.level = 2  wireplumber.script-engine = lua-scripting }
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.*       = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
CONF
  cat >"$1/config/wireplumber/main.lua.d/90-enable-all.lua" <<'LUA'
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
LUA
  # The graph runs at 48 kHz, as on most desktops, so the player's 44.1 kHz streams go through its
  # resampler.
  mkdir -p "$1/config/pipewire/pipewire.conf.d"
  echo 'context.properties = { default.clock.rate = 48000 }' >"$1/config/pipewire/pipewire.conf.d/rate.conf"
}
