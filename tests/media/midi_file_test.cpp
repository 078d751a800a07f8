#include "media/midi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/midi_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::MidiTrack;
using testing::RmidBytes;
using testing::SmfBytes;
using testing::SmpteDivision;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t Frames(double seconds) { return static_cast<std::int64_t>(seconds * kMidiRate + 0.5); }

// 1 s at 120 bpm, 0.25 s at 240 bpm, 0.5 s at 60 bpm: the note ends at 1.75 s.
MidiTrack ThreeTempos(bool runningStatus = false) {
  MidiTrack track(runningStatus);
  track.Tempo(0, 500000).Program(0, 0, 40).NoteOn(0, 0, 60, 100).NoteOn(0, 0, 64, 100);
  track.Tempo(960, 250000).Control(0, 0, 7, 90).Control(0, 0, 10, 30);
  track.Tempo(480, 1000000).NoteOff(240, 0, 60).NoteOff(0, 0, 64).End();
  return track;
}

MidiTrack OneNote(std::uint32_t ticks) {
  MidiTrack track;
  track.NoteOn(0, 0, 60, 100).NoteOff(ticks, 0, 60).End();
  return track;
}

MidiFile Parsed(const Bytes& bytes) {
  MidiFile file;
  EXPECT_EQ(ParseMidi(bytes, file), Result::kSuccess);
  return file;
}

struct LengthCase {
  const char* name;
  Bytes bytes;
  std::int64_t frames;
};

TEST(MidiFileLength, IsTheTimeOfTheLastEventThroughTheTempoMap) {
  MidiTrack tempoTrack;  // 0.6 s at 100 bpm, then 0.6 s at 200 bpm
  tempoTrack.Tempo(0, 600000).Tempo(480, 300000).End(960);
  MidiTrack secondPattern;
  secondPattern.Tempo(0, 1000000).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End();
  MidiTrack withExtras;
  withExtras.Text(0, "title").NoteOn(0, 0, 60, 100).Sysex(100, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
  withExtras.Text(100, "lyric").NoteOff(280, 0, 60).End();
  MidiTrack smpteWithTempo;
  smpteWithTempo.Tempo(0, 2000000).NoteOn(0, 0, 60, 100).NoteOff(1234, 0, 60).End();
  MidiTrack droppedFrames;
  droppedFrames.NoteOn(0, 0, 60, 100).NoteOff(2997, 0, 60).End();
  MidiTrack endless;  // 2^28 quarters of 16.8 s each: far past what the timeline holds
  endless.Tempo(0, 0xFFFFFF).NoteOn(0, 0, 60, 100).NoteOff(0x0FFFFFFF, 0, 60).End(0x0FFFFFFF);
  MidiTrack tailAfterNote;
  tailAfterNote.NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End(480);

  const LengthCase cases[] = {
      {"three tempos in format 0", SmfBytes(0, 480, {ThreeTempos()}), Frames(1.75)},
      {"the same with running status", SmfBytes(0, 480, {ThreeTempos(true)}), Frames(1.75)},
      {"the same in an RMID wrapper", RmidBytes(SmfBytes(0, 480, {ThreeTempos()})), Frames(1.75)},
      // The note track's 1920 ticks: 480 at 0.6 s per quarter, then 1440 at 0.3 s.
      {"tempo track governs every track", SmfBytes(1, 480, {tempoTrack, OneNote(1920)}), Frames(1.5)},
      {"end of track after the last note", SmfBytes(0, 480, {tailAfterNote}), Frames(1.0)},
      {"meta and sysex events take no time", SmfBytes(0, 480, {withExtras}), Frames(0.5)},
      // 25 frames of 40 ticks: 1000 ticks a second, and tempo has no say. 1.234 s is 54419.4 frames.
      {"SMPTE division", SmfBytes(0, SmpteDivision(25, 40), {smpteWithTempo}), 54420},
      {"SMPTE 29.97 frames per second", SmfBytes(0, SmpteDivision(29, 10), {droppedFrames}), Frames(10.0)},
      // 0.5 s, then 1 s at 60 bpm, then 1 s at the default tempo again: each pattern has its own.
      {"times past the end of the timeline are held there", SmfBytes(0, 1, {endless}), kMaxMidiFrame},
      {"format 2 plays its tracks one after another",
       SmfBytes(2, 480, {OneNote(480), secondPattern, OneNote(960)}), Frames(2.5)},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFile file = Parsed(c.bytes);
    EXPECT_EQ(file.lengthFrames, c.frames);
    ASSERT_FALSE(file.events.empty());
    EXPECT_LE(file.events.back().frame, file.lengthFrames);
  }
}

TEST(MidiFileEvents, CarryEveryChannelMessageAtItsFrame) {
  MidiFile file = Parsed(SmfBytes(0, 480, {ThreeTempos()}));
  const std::vector<MidiEvent> expected = {
      {0, 0xC0, 40, 0},
      {0, 0x90, 60, 100},
      {0, 0x90, 64, 100},
      {Frames(1.0), 0xB0, 7, 90},
      {Frames(1.0), 0xB0, 10, 30},
      {Frames(1.75), 0x80, 60, 64},
      {Frames(1.75), 0x80, 64, 64},
  };
  ASSERT_EQ(file.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file.events[i].frame, expected[i].frame);
    EXPECT_EQ(file.events[i].status, expected[i].status);
    EXPECT_EQ(file.events[i].data1, expected[i].data1);
    EXPECT_EQ(file.events[i].data2, expected[i].data2);
  }
}

TEST(MidiFileEvents, RunningStatusReadsAsTheStatusItRepeats) {
  MidiTrack every;
  every.Control(0, 3, 7, 10).Control(10, 3, 7, 20).PitchBend(10, 3, 9000).PitchBend(10, 3, 100);
  every.Program(10, 3, 5).Program(0, 3, 6).End();
  MidiTrack running(true);
  running.Control(0, 3, 7, 10).Control(10, 3, 7, 20).PitchBend(10, 3, 9000).PitchBend(10, 3, 100);
  running.Program(10, 3, 5).Program(0, 3, 6).End();
  ASSERT_LT(running.bytes().size(), every.bytes().size());
  MidiFile a = Parsed(SmfBytes(0, 96, {every}));
  MidiFile b = Parsed(SmfBytes(0, 96, {running}));
  ASSERT_EQ(a.events.size(), 6u);
  ASSERT_EQ(b.events.size(), a.events.size());
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.events[i].frame, a.events[i].frame);
    EXPECT_EQ(b.events[i].status, a.events[i].status);
    EXPECT_EQ(b.events[i].data1, a.events[i].data1);
    EXPECT_EQ(b.events[i].data2, a.events[i].data2);
  }
  EXPECT_EQ(a.events[2].data1 | a.events[2].data2 << 7, 9000);
}

TEST(MidiFileEvents, TracksMergeInTimeOrderAndKeepTheirOrderAtEqualTimes) {
  MidiTrack first;
  first.Program(0, 0, 1).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End();
  MidiTrack second;
  second.Program(0, 1, 2).NoteOn(240, 1, 62, 100).NoteOff(240, 1, 62).End();
  MidiTrack third;
  third.Program(0, 2, 3).End(720);
  MidiFile file = Parsed(SmfBytes(1, 480, {first, second, third}));
  const std::vector<std::pair<std::int64_t, std::uint8_t>> expected = {
      {0, 0xC0},           {0, 0x90},           {0, 0xC1}, {0, 0xC2}, {Frames(0.25), 0x91},
      {Frames(0.5), 0x80}, {Frames(0.5), 0x81},
  };
  ASSERT_EQ(file.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(file.events[i].frame, expected[i].first) << i;
    EXPECT_EQ(file.events[i].status, expected[i].second) << i;
  }
  EXPECT_EQ(file.lengthFrames, Frames(0.75));
}

TEST(MidiFileEvents, ManyTracksMergeAsAStableSortByTime) {
  struct Expected {
    std::int64_t tick;
    int track;
    int index;
  };
  std::vector<MidiTrack> tracks;
  std::vector<Expected> expected;
  std::uint32_t seed = 12345;
  for (int track = 0; track < 11; ++track) {
    MidiTrack writer(track % 2 == 0);
    std::int64_t tick = 0;
    for (int index = 0; index < 200; ++index) {
      seed = seed * 1103515245 + 12345;
      std::uint32_t delta = (seed >> 16) % 4 == 0 ? 0 : (seed >> 16) % 50;  // many equal times
      tick += delta;
      writer.Control(delta, track, index % 128, index / 128);
      expected.push_back({tick, track, index});
    }
    tracks.push_back(writer.End());
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Expected& a, const Expected& b) { return a.tick < b.tick; });
  MidiFile file = Parsed(SmfBytes(1, 480, tracks));
  ASSERT_EQ(file.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    ASSERT_EQ(file.events[i].status, 0xB0 | e.track) << i;
    ASSERT_EQ(file.events[i].data1 | file.events[i].data2 << 7, e.index) << i;
    // 480 ticks a half second: 45.9375 frames a tick, rounded up.
    ASSERT_EQ(file.events[i].frame, (e.tick * 735 + 15) / 16) << i;
  }
}

Bytes WithTrackBody(const Bytes& body, std::uint16_t division = 480) {
  MidiTrack track;
  track.Raw(body);
  return SmfBytes(0, division, {track});
}

Bytes Cut(Bytes bytes, std::size_t dropped) {
  bytes.resize(bytes.size() - dropped);
  return bytes;
}

Bytes WithTrackLength(Bytes bytes, std::uint32_t length) {
  for (int i = 0; i < 4; ++i) bytes[18 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  return bytes;
}

struct BrokenCase {
  const char* name;
  Bytes bytes;
  Result result;
  std::size_t events = 0;   // channel events that still play
  std::int64_t frames = 0;  // and the length they make
};

TEST(MidiFileBroken, IsRefusedOrPlaysAsFarAsItParses) {
  const Bytes good = SmfBytes(0, 480, {OneNote(480)});  // note on, note off at 0.5 s, end of track
  MidiTrack unknownFirst;
  unknownFirst.Raw({'X', 'F', 'I', 'H', 0, 0, 0, 2, 1, 2});
  Bytes withUnknownChunk = SmfBytes(0, 480, {}, 1);
  withUnknownChunk.insert(withUnknownChunk.end(), unknownFirst.bytes().begin(), unknownFirst.bytes().end());
  Bytes rest(good.begin() + 14, good.end());
  Bytes unknownPastEnd = withUnknownChunk;
  unknownPastEnd[21] = 0x7F;
  withUnknownChunk.insert(withUnknownChunk.end(), rest.begin(), rest.end());
  unknownPastEnd.insert(unknownPastEnd.end(), rest.begin(), rest.end());
  Bytes rmidWithoutData = RmidBytes(good);
  rmidWithoutData[std::size(rmidWithoutData) - good.size() - 8] = 'x';

  const BrokenCase cases[] = {
      {"empty file", {}, Result::kCorruptFile},
      {"header cut short", Bytes(good.begin(), good.begin() + 10), Result::kCorruptFile},
      {"header length past the end",
       [&] {
         Bytes b = good;
         b[7] = 0xF0;
         return b;
       }(),
       Result::kCorruptFile},
      {"no track chunk", SmfBytes(0, 480, {}), Result::kCorruptFile},
      {"zero division", SmfBytes(0, 0, {OneNote(480)}), Result::kCorruptFile},
      {"SMPTE division with zero ticks per frame", SmfBytes(0, SmpteDivision(25, 0), {OneNote(480)}),
       Result::kCorruptFile},
      {"format 3", SmfBytes(3, 480, {OneNote(480)}), Result::kCorruptFile},
      {"running status with no previous status", WithTrackBody({0x00, 60, 100, 0x60, 60, 0}),
       Result::kCorruptFile},
      {"running status with no status after a meta event",
       WithTrackBody({0x00, 0xFF, 0x01, 0x01, 'a', 0x60, 60, 100}), Result::kSuccess, 0, 0},
      {"track chunk cut inside the end of track", Cut(good, 2), Result::kSuccess, 2, Frames(0.5)},
      {"track chunk cut inside the note off", Cut(good, 5), Result::kSuccess, 1, 0},
      {"track length past the end", WithTrackLength(good, 0x7FFFFFF0), Result::kSuccess, 2, Frames(0.5)},
      {"huge track count", SmfBytes(1, 480, {OneNote(480)}, 0xFFFF), Result::kSuccess, 2, Frames(0.5)},
      {"unknown chunk before the track", withUnknownChunk, Result::kSuccess, 2, Frames(0.5)},
      {"unknown chunk longer than the file", unknownPastEnd, Result::kCorruptFile},
      {"delta of five bytes", WithTrackBody({0x00, 0x90, 60, 100, 0x81, 0x81, 0x81, 0x81, 0x01, 0x80, 60, 0}),
       Result::kSuccess, 1, 0},
      {"sysex longer than the track", WithTrackBody({0x00, 0x90, 60, 100, 0x60, 0xF0, 0x7F, 1, 2}),
       Result::kSuccess, 1, 0},
      {"meta event longer than the track", WithTrackBody({0x00, 0x90, 60, 100, 0x60, 0xFF, 0x01, 0x7F, 'a'}),
       Result::kSuccess, 1, 0},
      {"system message inside a track", WithTrackBody({0x00, 0x90, 60, 100, 0x60, 0xF8, 0x00, 0x80, 60, 0}),
       Result::kSuccess, 1, 0},
      {"RMID without a data chunk", rmidWithoutData, Result::kCorruptFile},
      {"RMID data chunk past the end", Cut(RmidBytes(good), 2), Result::kSuccess, 2, Frames(0.5)},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFile file;
    ASSERT_EQ(ParseMidi(c.bytes, file), c.result);
    if (c.result != Result::kSuccess) continue;
    EXPECT_EQ(file.events.size(), c.events);
    EXPECT_EQ(file.lengthFrames, c.frames);
  }
}

TEST(MidiFileRead, ReportsMissingAndUnreadableFilesApartFromBadContents) {
  testing::TempDir dir;
  testing::WriteBytes(dir / "song.mid", SmfBytes(0, 480, {OneNote(480)}));
  testing::WriteBytes(dir / "garbage.mid", {'M', 'T', 'h', 'x', 1, 2, 3});
  // A real song, then nothing but a hole up to one byte past the largest file read.
  testing::WriteBytes(dir / "huge.mid", SmfBytes(0, 480, {OneNote(480)}));
  std::filesystem::resize_file(dir / "huge.mid", static_cast<std::uintmax_t>(kMaxMidiFileBytes) + 1);
  const std::pair<std::string, Result> cases[] = {
      {(dir / "song.mid").string(), Result::kSuccess},
      {(dir / "missing.mid").string(), Result::kFileNotFound},
      {(dir / std::string(300, 'n')).string(), Result::kNameTooLong},
      {dir.path().string(), Result::kFileUnreadable},
      {(dir / "garbage.mid").string(), Result::kCorruptFile},
      {(dir / "huge.mid").string(), Result::kMidiFileTooLarge},
  };
  for (const auto& [path, result] : cases) {
    MidiFile file;
    EXPECT_EQ(ReadMidiFile(path, file), result) << path;
  }
}

}  // namespace
}  // namespace tunelet::media
