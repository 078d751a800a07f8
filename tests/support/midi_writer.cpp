#include "support/midi_writer.h"

#include <cstring>

namespace tunelet::testing {
namespace {

void PutBig(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutText(std::vector<std::uint8_t>& out, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag) { PutText(out, tag, 4); }

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

std::vector<std::uint8_t> Vlq(std::uint32_t value) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

void MidiTrack::Channel(std::uint32_t delta, int status, int data1, std::optional<int> data2) {
  Append(bytes_, Vlq(delta));
  if (!running_ || status != lastStatus_) bytes_.push_back(static_cast<std::uint8_t>(status));
  lastStatus_ = status;
  bytes_.push_back(static_cast<std::uint8_t>(data1));
  if (data2) bytes_.push_back(static_cast<std::uint8_t>(*data2));
}

MidiTrack& MidiTrack::NoteOn(std::uint32_t delta, int channel, int key, int velocity) {
  Channel(delta, 0x90 | channel, key, velocity);
  return *this;
}

MidiTrack& MidiTrack::NoteOff(std::uint32_t delta, int channel, int key) {
  Channel(delta, 0x80 | channel, key, 64);
  return *this;
}

MidiTrack& MidiTrack::Program(std::uint32_t delta, int channel, int program) {
  Channel(delta, 0xC0 | channel, program, std::nullopt);
  return *this;
}

MidiTrack& MidiTrack::Control(std::uint32_t delta, int channel, int control, int value) {
  Channel(delta, 0xB0 | channel, control, value);
  return *this;
}

MidiTrack& MidiTrack::PitchBend(std::uint32_t delta, int channel, int value) {
  Channel(delta, 0xE0 | channel, value & 0x7F, value >> 7 & 0x7F);
  return *this;
}

MidiTrack& MidiTrack::Tempo(std::uint32_t delta, std::uint32_t microsPerQuarter) {
  Append(bytes_, Vlq(delta));
  Append(bytes_, {0xFF, 0x51, 0x03});
  PutBig(bytes_, microsPerQuarter, 3);
  return *this;
}

MidiTrack& MidiTrack::Text(std::uint32_t delta, const char* text) {
  Append(bytes_, Vlq(delta));
  Append(bytes_, {0xFF, 0x01});
  Append(bytes_, Vlq(static_cast<std::uint32_t>(std::strlen(text))));
  PutText(bytes_, text, std::strlen(text));
  return *this;
}

MidiTrack& MidiTrack::Sysex(std::uint32_t delta, const std::vector<std::uint8_t>& body) {
  Append(bytes_, Vlq(delta));
  bytes_.push_back(0xF0);
  Append(bytes_, Vlq(static_cast<std::uint32_t>(body.size())));
  Append(bytes_, body);
  return *this;
}

MidiTrack& MidiTrack::End(std::uint32_t delta) {
  Append(bytes_, Vlq(delta));
  Append(bytes_, {0xFF, 0x2F, 0x00});
  return *this;
}

MidiTrack& MidiTrack::Raw(const std::vector<std::uint8_t>& bytes) {
  Append(bytes_, bytes);
  return *this;
}

std::uint16_t SmpteDivision(int fps, int ticksPerFrame) {
  return static_cast<std::uint16_t>((-fps & 0xFF) << 8 | (ticksPerFrame & 0xFF));
}

std::vector<std::uint8_t> SmfBytes(int format, std::uint16_t division, const std::vector<MidiTrack>& tracks,
                                   std::optional<std::uint16_t> claimedTracks) {
  std::vector<std::uint8_t> out;
  PutTag(out, "MThd");
  PutBig(out, 6, 4);
  PutBig(out, static_cast<std::uint32_t>(format), 2);
  PutBig(out, claimedTracks.value_or(static_cast<std::uint16_t>(tracks.size())), 2);
  PutBig(out, division, 2);
  for (const MidiTrack& track : tracks) {
    PutTag(out, "MTrk");
    PutBig(out, static_cast<std::uint32_t>(track.bytes().size()), 4);
    Append(out, track.bytes());
  }
  return out;
}

std::vector<std::uint8_t> RmidBytes(const std::vector<std::uint8_t>& smf) {
  std::vector<std::uint8_t> body;
  PutTag(body, "RMID");
  PutTag(body, "LIST");
  PutLittle32(body, 9);
  PutTag(body, "INFO");
  Append(body, {'a', 'b', 'c', 'd', 'e'});
  body.push_back(0);  // pad to an even size
  PutTag(body, "data");
  PutLittle32(body, static_cast<std::uint32_t>(smf.size()));
  Append(body, smf);
  if (smf.size() % 2) body.push_back(0);
  std::vector<std::uint8_t> out;
  PutTag(out, "RIFF");
  PutLittle32(out, static_cast<std::uint32_t>(body.size()));
  Append(out, body);
  return out;
}

}  // namespace tunelet::testing
