// What TUNELET_AUDIO=auto plays to, decided from what the machine shows without reaching a server or
// a device: a server that hangs must not hold an open.
//
// Threads: any; ReadOutputClues reads the environment and a few small files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tunelet::media {

enum class AutoOutput { kPulse, kAlsa, kNone };

// What the choice looks at.
struct OutputClues {
  std::string pulseServer;                 // PULSE_SERVER
  std::vector<std::string> clientConfigs;  // the contents of each client.conf libpulse would read
  bool runtimeSocket = false;              // $XDG_RUNTIME_DIR/pulse/native exists
  std::vector<std::string> soundDevices;   // the names in /dev/snd
};

// PulseAudio when a server is to be expected (PULSE_SERVER, a client.conf naming a default-server, the
// user's socket); else ALSA when a sound card has a playback device; else none.
AutoOutput ChooseAutoOutput(const OutputClues& clues);

// Whether a client.conf's text names a default-server; `#` and `;` begin comments.
bool NamesDefaultServer(std::string_view config);

OutputClues ReadOutputClues();

}  // namespace tunelet::media
