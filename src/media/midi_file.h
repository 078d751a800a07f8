// A Standard MIDI File (or a RIFF RMID file wrapping one) parsed into one time-ordered list of
// channel events, each already placed on the output timeline through the file's tempo map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/result.h"

namespace tunelet::media {

// The rate a MIDI file's timeline is counted at until its sequencer takes the sink's own (RenderAt).
inline constexpr int kMidiRate = 44100;

// Eight bytes an event, so that a large file stays small in memory and quick to open.
struct MidiEvent {
  std::int64_t frame : 40;  // first output frame at or after the event's time, at kMidiRate
  std::uint8_t status;      // a channel message, 0x80..0xEF
  std::uint8_t data1;
  std::uint8_t data2;  // 0 for messages with one data byte
};
static_assert(sizeof(MidiEvent) == 8);

// The timeline ends here (about 144 days): later times are held at this frame.
inline constexpr std::int64_t kMaxMidiFrame = (std::int64_t{1} << 39) - 1;

struct MidiFile {
  std::vector<MidiEvent> events;  // by frame; events of one frame keep the file's order
  std::int64_t lengthFrames = 0;  // the time of the file's last event, end of track included
};

// Parses a whole file's bytes: 'MThd' or 'RIFF'...'RMID'. A track that breaks off (cut short, a bad
// length, a data byte with no running status) ends where it breaks; a file with no usable header,
// no track, or a zero time division fails with kCorruptFile.
Result ParseMidi(std::span<const std::uint8_t> bytes, MidiFile& file);

// The largest MIDI file read: far beyond any song, small enough to hold in memory.
inline constexpr std::int64_t kMaxMidiFileBytes = std::int64_t{64} << 20;

// Reads and parses the file at `path`; kMidiFileTooLarge past kMaxMidiFileBytes.
Result ReadMidiFile(const std::string& path, MidiFile& file);

}  // namespace tunelet::media
