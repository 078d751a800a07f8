// Placeholder until the MIDI sequencer lands.
#include "media/decoder.h"

namespace tunelet::media {

std::unique_ptr<Decoder> OpenMidiDecoder(const std::string&, FileKind, Result& error) {
  error = Result::kUnsupportedFormat;
  return nullptr;
}

}  // namespace tunelet::media
