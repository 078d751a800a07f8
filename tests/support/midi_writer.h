// Writes Standard MIDI File fixtures by code: format 0, 1 or 2, tempo changes, channel messages with or
// without running status, ticks-per-quarter or SMPTE divisions, and the RIFF RMID wrapper. Broken files
// are made by adding raw bytes or by editing the returned bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tunelet::testing {

// One track, written as events are added. Every delta is in ticks since the previous event.
class MidiTrack {
 public:
  // With running status a channel message repeating the previous status byte leaves it out.
  explicit MidiTrack(bool runningStatus = false) : running_(runningStatus) {}

  MidiTrack& NoteOn(std::uint32_t delta, int channel, int key, int velocity);
  MidiTrack& NoteOff(std::uint32_t delta, int channel, int key);
  MidiTrack& Program(std::uint32_t delta, int channel, int program);
  MidiTrack& Control(std::uint32_t delta, int channel, int control, int value);
  MidiTrack& PitchBend(std::uint32_t delta, int channel, int value);  // 0..16383, 8192 at rest
  MidiTrack& Tempo(std::uint32_t delta, std::uint32_t microsPerQuarter);
  MidiTrack& Text(std::uint32_t delta, const char* text);  // a meta event the player skips
  MidiTrack& Sysex(std::uint32_t delta, const std::vector<std::uint8_t>& body);
  MidiTrack& End(std::uint32_t delta = 0);
  // Bytes as they stand, for damaged tracks.
  MidiTrack& Raw(const std::vector<std::uint8_t>& bytes);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void Channel(std::uint32_t delta, int status, int data1, std::optional<int> data2);

  std::vector<std::uint8_t> bytes_;
  bool running_;
  int lastStatus_ = -1;
};

// The variable-length quantity for `value` (up to 0x0FFFFFFF).
std::vector<std::uint8_t> Vlq(std::uint32_t value);

// The division word for `fps` frames per second (24, 25, 29 or 30) of `ticksPerFrame` ticks.
std::uint16_t SmpteDivision(int fps, int ticksPerFrame);

// A whole file; the header claims `claimedTracks` tracks when given, else as many as there are.
std::vector<std::uint8_t> SmfBytes(int format, std::uint16_t division, const std::vector<MidiTrack>& tracks,
                                   std::optional<std::uint16_t> claimedTracks = std::nullopt);

// The file wrapped as RIFF RMID, with an 'INFO' list before the data chunk as such files often have.
std::vector<std::uint8_t> RmidBytes(const std::vector<std::uint8_t>& smf);

}  // namespace tunelet::testing
