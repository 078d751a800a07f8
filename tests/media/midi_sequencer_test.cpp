#include "media/midi_sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/midi_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::MidiTrack;
using testing::SmfBytes;

constexpr std::int64_t Frames(double seconds) { return static_cast<std::int64_t>(seconds * kMidiRate + 0.5); }

class MidiSequencerTest : public ::testing::Test {
 protected:
  std::unique_ptr<MidiSequencer> Open(const std::vector<std::uint8_t>& bytes) {
    static int count = 0;
    auto path = dir_ / ("song" + std::to_string(++count) + ".mid");
    testing::WriteBytes(path, bytes);
    Result error = Result::kSuccess;
    auto sequencer = OpenMidiSequencer(path.string(), error);
    EXPECT_TRUE(sequencer) << static_cast<int>(error);
    return sequencer;
  }

  // Interleaved stereo: `frames` frames, or fewer at the end.
  static std::vector<float> ReadFrames(MidiSequencer& sequencer, std::int64_t frames) {
    std::vector<float> out(2 * frames);
    std::int64_t got = 0;
    while (got < frames) {
      std::size_t n = sequencer.Read(out.data() + 2 * got, std::min<std::int64_t>(frames - got, 1000));
      if (n == 0) break;
      got += static_cast<std::int64_t>(n);
    }
    out.resize(2 * got);
    return out;
  }

  static float Peak(const std::vector<float>& samples, std::int64_t fromFrame, std::int64_t toFrame) {
    float peak = 0;
    toFrame = std::min<std::int64_t>(toFrame, static_cast<std::int64_t>(samples.size() / 2));
    for (std::int64_t i = 2 * fromFrame; i < 2 * toFrame; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
  }

  static std::int64_t FirstAudibleFrame(const std::vector<float>& samples, float threshold = 1e-4f) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (std::fabs(samples[i]) > threshold) return static_cast<std::int64_t>(i / 2);
    }
    return -1;
  }

  testing::TempDir dir_;
};

TEST_F(MidiSequencerTest, PlaysToTheLengthThenABoundedTailThenEnds) {
  MidiTrack track;
  track.Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOff(480, 0, 60).End();
  auto sequencer = Open(SmfBytes(0, 480, {track}));
  ASSERT_TRUE(sequencer);
  EXPECT_EQ(sequencer->SampleRate(), 44100);
  EXPECT_EQ(sequencer->Channels(), 2);
  ASSERT_EQ(sequencer->LengthFrames(), Frames(0.5));
  std::vector<float> all = ReadFrames(*sequencer, 10 * kMidiRate);
  std::int64_t total = static_cast<std::int64_t>(all.size() / 2);
  EXPECT_GE(total, Frames(0.5));
  EXPECT_LE(total, Frames(0.5) + Frames(2.0));
  EXPECT_EQ(sequencer->PositionFrames(), total);
  EXPECT_GT(Peak(all, 0, Frames(0.5)), 0.01f);
  float buffer[2 * 64];
  EXPECT_EQ(sequencer->Read(buffer, 64), 0u) << "the end stays the end";
}

TEST_F(MidiSequencerTest, NoteSoundsAtTheFrameOfItsTime) {
  struct Case {
    const char* name;
    std::uint16_t division;
    std::uint32_t tempo;
    std::uint32_t ticks;
    std::int64_t frame;
    std::int64_t seekTo = 0;
  };
  const Case cases[] = {
      {"a quarter at 120 bpm", 480, 500000, 480, Frames(0.5)},
      {"three quarters at 90 bpm", 96, 666667, 288, 88201},  // 2.000001 s: the frame at or after it
      {"SMPTE 25 fps, 40 ticks a frame", testing::SmpteDivision(25, 40), 500000, 300, Frames(0.3)},
      {"after a seek to just before it", 480, 500000, 960, Frames(1.0), Frames(1.0) - 1000},
      {"after a seek off the block grid", 480, 500000, 960, Frames(1.0), 12345},
      // Seek to start and every repeat restart land on the song's first notes.
      {"at the start, after a seek to 0", 480, 500000, 0, 0, 0},
      {"after a seek onto its own frame", 480, 500000, 960, Frames(1.0), Frames(1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiTrack track;
    track.Tempo(0, c.tempo).Program(0, 0, 80).NoteOn(c.ticks, 0, 72, 127).NoteOff(480, 0, 72).End();
    auto sequencer = Open(SmfBytes(0, c.division, {track}));
    ASSERT_TRUE(sequencer);
    ASSERT_TRUE(sequencer->Seek(c.seekTo));
    std::vector<float> out = ReadFrames(*sequencer, c.frame - c.seekTo + Frames(0.1));
    std::int64_t first = c.seekTo + FirstAudibleFrame(out);
    // The synthesiser starts a voice at the next block of 64 frames.
    EXPECT_GE(first, c.frame);
    EXPECT_LE(first, c.frame + 64 + 16);
  }
}

// Program 40 and a note held on channel 0 from the start; volume and pan move at 0.5 s; channel 1
// changes program at 1.0 s; channel 0 changes program and bends at 1.5 s; the note ends at 2.0 s.
std::vector<std::uint8_t> HeldNoteWithChanges() {
  MidiTrack track;
  track.Program(0, 0, 40).NoteOn(0, 0, 60, 110);
  track.Control(480, 0, 7, 50).Control(0, 0, 10, 20).Program(480, 1, 73).Program(480, 0, 10);
  track.PitchBend(0, 0, 12000);
  track.NoteOff(480, 0, 60).End();
  return SmfBytes(0, 480, {track});
}

TEST_F(MidiSequencerTest, SeekRestoresChannelStateWithoutStrikingNotes) {
  struct Case {
    double seconds;
    int program0;
    int program1;
    int volume0;
    int pan0;
    int bend0;
  };
  // In this order: forward, back, back over every change, forward again, and to the length.
  const Case cases[] = {
      {0.75, 40, 0, 50, 20, 8192},  {0.25, 40, 0, 100, 64, 8192},  {0.0, 40, 0, 100, 64, 8192},
      {1.25, 40, 73, 50, 20, 8192}, {1.75, 10, 73, 50, 20, 12000}, {1.0, 40, 73, 50, 20, 8192},
      {2.0, 10, 73, 50, 20, 12000},
  };
  auto sequencer = Open(HeldNoteWithChanges());
  ASSERT_TRUE(sequencer);
  ReadFrames(*sequencer, Frames(0.3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_TRUE(sequencer->Seek(Frames(c.seconds)));
    EXPECT_EQ(sequencer->PositionFrames(), Frames(c.seconds));
    // Events at the target itself go out with the first frames read.
    std::vector<float> out = ReadFrames(*sequencer, 64);
    EXPECT_EQ(sequencer->PositionFrames(), Frames(c.seconds) + static_cast<std::int64_t>(out.size() / 2));
    EXPECT_EQ(sequencer->ChannelProgram(0), c.program0);
    EXPECT_EQ(sequencer->ChannelProgram(1), c.program1);
    EXPECT_EQ(sequencer->ChannelControl(0, 7), c.volume0);
    EXPECT_EQ(sequencer->ChannelControl(0, 10), c.pan0);
    EXPECT_EQ(sequencer->ChannelPitchBend(0), c.bend0);
    if (c.seconds > 0) {
      EXPECT_EQ(sequencer->SoundingVoices(), 0) << "the held note is not struck again";
    }
  }
}

TEST_F(MidiSequencerTest, SeekIntoAHeldNoteStaysSilentUntilTheNextNote) {
  MidiTrack track;
  track.Program(0, 0, 40)
      .NoteOn(0, 0, 60, 110)
      .NoteOff(960, 0, 60)
      .NoteOn(480, 0, 64, 110)
      .NoteOff(480, 0, 64);
  track.End();
  auto sequencer = Open(SmfBytes(0, 480, {track}));
  ASSERT_TRUE(sequencer);
  ReadFrames(*sequencer, Frames(0.5));
  ASSERT_TRUE(sequencer->Seek(Frames(0.5)));
  std::vector<float> out = ReadFrames(*sequencer, Frames(1.5));
  // Up to 1.0 s nothing sounds but the reverb of the old position, which the seek cleared.
  EXPECT_LT(Peak(out, 0, Frames(0.5)), 1e-3f);
  EXPECT_GT(Peak(out, Frames(1.0), Frames(1.5)), 0.01f) << "the next note plays";
}

TEST_F(MidiSequencerTest, SeekOutsideTheFileFailsAndChangesNothing) {
  auto sequencer = Open(HeldNoteWithChanges());
  ASSERT_TRUE(sequencer);
  ASSERT_TRUE(sequencer->Seek(Frames(1.0)));
  for (std::int64_t target : {std::int64_t{-1}, Frames(2.0) + 1, std::int64_t{1} << 60}) {
    EXPECT_FALSE(sequencer->Seek(target)) << target;
    EXPECT_EQ(sequencer->PositionFrames(), Frames(1.0));
  }
}

TEST_F(MidiSequencerTest, PauseSilencesHeldAndSustainedNotesAndKeepsThePosition) {
  MidiTrack track;
  track.Program(0, 0, 19).Control(0, 0, 64, 127).NoteOn(0, 0, 60, 110).NoteOff(240, 0, 60);
  track.NoteOn(0, 0, 67, 110).NoteOff(4800, 0, 67).End();
  auto sequencer = Open(SmfBytes(0, 480, {track}));
  ASSERT_TRUE(sequencer);
  std::vector<float> before = ReadFrames(*sequencer, Frames(1.0));
  ASSERT_GT(Peak(before, Frames(0.9), Frames(1.0)), 0.01f);
  ASSERT_GE(sequencer->SoundingVoices(), 2) << "one note held by the pedal, one by its key";
  sequencer->Pause();
  EXPECT_EQ(sequencer->PositionFrames(), Frames(1.0));
  std::vector<float> after = ReadFrames(*sequencer, 64);
  EXPECT_EQ(sequencer->SoundingVoices(), 0) << "no voice left on resume";
  after = ReadFrames(*sequencer, Frames(1.0) - 64);
  EXPECT_EQ(sequencer->PositionFrames(), Frames(2.0)) << "play resumes where it paused";
  EXPECT_EQ(sequencer->ChannelControl(0, 64), 127) << "the pedal stays down for the resume";
  // Only the reverb of what played before the pause dies away.
  EXPECT_LT(Peak(after, Frames(0.5), Frames(1.0) - 64), Peak(before, Frames(0.9), Frames(1.0)) / 100);
}

TEST_F(MidiSequencerTest, WrappedAndBareFilesPlayAlike) {
  const auto bare = HeldNoteWithChanges();
  auto a = Open(bare);
  auto b = Open(testing::RmidBytes(bare));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->LengthFrames(), b->LengthFrames());
  std::vector<float> first = ReadFrames(*a, Frames(0.5));
  std::vector<float> second = ReadFrames(*b, Frames(0.5));
  EXPECT_EQ(first, second);
}

TEST_F(MidiSequencerTest, SequencersSharingTheSoundfontRenderTogetherWhatEachRendersAlone) {
  const auto song = HeldNoteWithChanges();
  // Seeks and a pause too, since they reset a synthesiser while the others render.
  auto play = [](MidiSequencer& sequencer) {
    sequencer.Seek(Frames(1.0));
    sequencer.Pause();
    sequencer.Seek(0);
    return ReadFrames(sequencer, Frames(2.5));
  };
  auto alone = Open(song);
  ASSERT_TRUE(alone);
  const std::vector<float> expected = play(*alone);
  std::vector<std::unique_ptr<MidiSequencer>> together;
  for (int i = 0; i < 3; ++i) {
    together.push_back(Open(song));
    ASSERT_TRUE(together.back());
  }
  std::vector<std::vector<float>> heard(together.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < together.size(); ++i) {
    threads.emplace_back([&, i] { heard[i] = play(*together[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < together.size(); ++i) EXPECT_EQ(heard[i], expected) << i;
}

// Each case runs in a child process of its own, since the soundfont is loaded once per process. Open
// checks only that a soundfont is there and begins as one; the load itself (in Prepare) finds the rest.
TEST(MidiSoundfont, IsChosenByTheSettingOrTheDefaultsAndItsAbsenceHasItsOwnCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir dir;
  testing::WriteBytes(dir / "song.mid", HeldNoteWithChanges());
  testing::WriteBytes(dir / "fake.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
  testing::WriteBytes(dir / "wave.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  const std::string song = (dir / "song.mid").string();
  constexpr int kOpened = 100;  // the child's code is this plus Prepare's result once the open worked
  struct Case {
    const char* name;
    std::string setting;  // empty: unset
    int code;
    std::string stderrLine;
  };
  const Case cases[] = {
      {"the setting names a missing file", (dir / "none.sf2").string(), 34, ""},
      {"the setting names a file that is no soundfont", (dir / "wave.sf2").string(), 34, ""},
      {"the setting names a broken soundfont", (dir / "fake.sf2").string(), kOpened + 34,
       "the soundfont .*/fake.sf2 could not be loaded"},
      {"the setting names a soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2", kOpened, ""},
      {"unset: the system default", "", kOpened, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          if (c.setting.empty()) {
            unsetenv("TUNELET_SOUNDFONT");
          } else {
            setenv("TUNELET_SOUNDFONT", c.setting.c_str(), 1);
          }
          Result error = Result::kSuccess;
          auto decoder = OpenMidiDecoder(song, FileKind::kMidi, error);
          if (!decoder) std::exit(static_cast<int>(error));
          std::exit(kOpened + static_cast<int>(decoder->Prepare()));
        },
        ::testing::ExitedWithCode(c.code), c.stderrLine);
  }
}

}  // namespace
}  // namespace tunelet::media
