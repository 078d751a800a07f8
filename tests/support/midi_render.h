// What our sequencer renders of a MIDI file on its own, outside the device: the reference for what the
// device must hand its sink untouched.
#pragma once

#include <string>
#include <vector>

namespace tunelet::testing {

// The whole of `path` rendered at `rate` (release tail included), interleaved stereo; empty when the
// file or the soundfont cannot be opened.
std::vector<float> RenderMidi(const std::string& path, int rate);

}  // namespace tunelet::testing
