// Parses each input as a MIDI file's bytes and checks what the parser promises of its result: events
// in time order within the length, channel messages only, and never more events than the input has
// bytes (a header's claimed counts must not turn into allocations).
#include <cstdint>
#include <span>

#include "media/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tunelet::media::MidiFile file;
  if (tunelet::media::ParseMidi(std::span(data, size), file) != tunelet::media::Result::kSuccess) return 0;
  if (file.lengthFrames < 0 || file.events.size() > size) __builtin_trap();
  std::int64_t previous = 0;
  for (const tunelet::media::MidiEvent& event : file.events) {
    if (event.frame < previous || event.frame > file.lengthFrames) __builtin_trap();
    if (event.status < 0x80 || event.status > 0xEF || event.data1 > 0x7F || event.data2 > 0x7F)
      __builtin_trap();
    previous = event.frame;
  }
  return 0;
}
