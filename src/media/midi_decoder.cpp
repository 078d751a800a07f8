// MIDI and RMID files play through our own sequencer (midi_sequencer.h).
#include "media/decoder.h"
#include "media/midi_sequencer.h"

namespace tunelet::media {

std::unique_ptr<Decoder> OpenMidiDecoder(const std::string& path, FileKind, Result& error) {
  // The contents say whether the file is bare or RMID-wrapped; the parser looks for itself.
  return OpenMidiSequencer(path, error);
}

}  // namespace tunelet::media
