#include "support/midi_render.h"

#include "media/midi_sequencer.h"

namespace tunelet::testing {

std::vector<float> RenderMidi(const std::string& path, int rate) {
  media::Result error = media::Result::kSuccess;
  auto sequencer = media::OpenMidiSequencer(path, error);
  std::vector<float> all;
  if (!sequencer || !sequencer->RenderAt(rate)) return all;
  std::vector<float> block(2 * 4096);
  while (const std::size_t got = sequencer->Read(block.data(), 4096)) {
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
  }
  return all;
}

}  // namespace tunelet::testing
