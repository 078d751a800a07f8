// Plays each input that parses as a MIDI file on the sequencer: from the start, after a seek into the
// middle, after a pause and a seek back to the start. Read must never give more than was asked for, and
// a seek within the length must land where it was sent.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "media/midi_file.h"
#include "media/midi_sequencer.h"
#include "media/soundfont.h"

namespace {

// 5 s a phase: enough to reach every event a small input holds; a file that claims hours is cut here.
constexpr std::int64_t kFrameBound = 5 * tunelet::media::kMidiRate;
constexpr std::size_t kBlock = 1024;

void ReadFor(tunelet::media::MidiSequencer& sequencer, std::vector<float>& buffer) {
  for (std::int64_t total = 0; total < kFrameBound;) {
    std::size_t asked = 1 + static_cast<std::size_t>(total % kBlock);  // uneven blocks split events oddly
    std::size_t got = sequencer.Read(buffer.data(), asked);
    if (got > asked) __builtin_trap();
    if (got == 0) return;
    total += static_cast<std::int64_t>(got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tunelet::media;
  MidiFile file;
  if (ParseMidi(std::span(data, size), file) != Result::kSuccess) return 0;
  Result error = Result::kSuccess;
  std::string why;
  SynthHandle synth = MakeSynth(kMidiRate, error, why);
  if (!synth) __builtin_trap();  // the machine's soundfont must load
  const std::int64_t length = file.lengthFrames;
  MidiSequencer sequencer(std::move(file), std::move(synth));
  std::vector<float> buffer(2 * kBlock);

  ReadFor(sequencer, buffer);
  if (sequencer.Seek(length / 2) && sequencer.PositionFrames() != length / 2) __builtin_trap();
  ReadFor(sequencer, buffer);
  sequencer.Pause();
  if (sequencer.Seek(0) && sequencer.PositionFrames() != 0) __builtin_trap();
  ReadFor(sequencer, buffer);
  return 0;
}
