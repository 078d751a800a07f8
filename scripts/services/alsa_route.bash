# Sourced by the sound services: routes ALSA's default device through the pulse plugin, which reaches
# PULSE_SERVER and plays to PULSE_SINK like any other PulseAudio client. Does nothing when the plugin is
# not installed. One argument: the service's private folder, which holds the configuration.
# shellcheck shell=bash
tunelet_route_alsa() {
  [ -e /usr/share/alsa/alsa.conf ] && ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
    return 0
  cat >"$1/asound.conf" <<ALSA
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA
  export ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$1/asound.conf TUNELET_TEST_ALSA=1
}
