// The synthesiser never holds a command: a large soundfont loads on the playback thread while every
// command answers, and a burst of notes renders outside the alias's lock. A command that takes over
// 1 s fails; sanitizer builds skip these.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "media/device.h"
#include "support/midi_writer.h"
#include "support/pulse_server.h"
#include "support/real_time.h"
#include "support/soundfont_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;

class SynthFreezeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "freeze checks need real time";
    // 104 MB, as large as the General MIDI soundfonts users point the default at.
    ASSERT_TRUE(testing::WriteSoundfont(dir_ / "large.sf2", 52'000'000));
    soundfont_.emplace("TUNELET_SOUNDFONT", (dir_ / "large.sf2").string());
  }

  Result Send(const std::string& command, char* reply = nullptr, std::size_t size = 0) {
    const auto start = std::chrono::steady_clock::now();
    const Result result = device_.Send(command, reply, size);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << command << " did not answer";
    return result;
  }
  std::string Status(const std::string& alias, const std::string& item) {
    char reply[32] = {};
    return Send("status " + alias + " " + item, reply, sizeof reply) == Result::kSuccess ? reply : "";
  }
  int Position(const std::string& alias) { return std::atoi(Status(alias, "position").c_str()); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    testing::WriteBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  testing::TempDir dir_;
  std::optional<testing::ScopedEnv> soundfont_;
  Device device_{[](const std::string&, int rate, Result&) { return MakeNullSink(rate); }};
};

TEST_F(SynthFreezeTest, ALargeSoundfontLoadsWhileEveryCommandAnswers) {
  testing::WavFixture tone;
  tone.frames = 44100 * 10;
  testing::WriteWav(dir_ / "tone.wav", tone);
  ASSERT_EQ(Send("open \"" + (dir_ / "tone.wav").string() + "\" alias w"), Result::kSuccess);
  ASSERT_EQ(Send("play w"), Result::kSuccess);

  testing::MidiTrack track;
  track.Tempo(0, 500000).Program(0, 0, 0).NoteOn(0, 0, 69, 110).NoteOff(1920, 0, 69).End();
  ASSERT_EQ(Send("open \"" + Write("song.mid", testing::SmfBytes(0, 480, {track})) + "\" alias m"),
            Result::kSuccess);
  EXPECT_EQ(Status("m", "length"), "2000");
  ASSERT_EQ(Send("play m"), Result::kSuccess);
  EXPECT_EQ(Status("m", "mode"), "playing");
  // Until the load is done nothing of the MIDI file is heard; the WAV alias answers all the while.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (Position("m") == 0 && std::chrono::steady_clock::now() < deadline) {
    for (const char* command : {"pause w", "play w", "seek w to 100", "play w"}) {
      EXPECT_EQ(Send(command), Result::kSuccess) << command;
    }
    EXPECT_EQ(Status("w", "mode"), "playing");
  }
  EXPECT_GT(Position("m"), 0) << "the MIDI file never sounded";
  EXPECT_EQ(Send("close m"), Result::kSuccess);
  EXPECT_EQ(Send("close w"), Result::kSuccess);
}

// 20,000 notes at one instant over every channel, held for two seconds.
std::vector<std::uint8_t> BurstSong() {
  testing::MidiTrack track;
  track.Tempo(0, 500000);
  for (int i = 0; i < 20000; ++i) track.NoteOn(0, i % 16, 24 + i % 80, 100);
  track.End(1920);
  return testing::SmfBytes(0, 480, {track});
}

TEST_F(SynthFreezeTest, ABurstOfNotesPlaysWhilePositionAndPauseAnswer) {
  ASSERT_EQ(Send("open \"" + Write("burst.mid", BurstSong()) + "\" alias m"), Result::kSuccess);
  EXPECT_EQ(Status("m", "length"), "2000");
  ASSERT_EQ(Send("play m"), Result::kSuccess);
  const auto until = std::chrono::steady_clock::now() + 3s;
  int pauses = 0;
  while (std::chrono::steady_clock::now() < until && Status("m", "mode") != "stopped") {
    Position("m");
    if (++pauses % 20 == 0) {
      EXPECT_EQ(Send("pause m"), Result::kSuccess);
      EXPECT_EQ(Send("play m"), Result::kSuccess);
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(Position("m"), 0) << "the burst never sounded";
  EXPECT_EQ(Send("close m"), Result::kSuccess);
}

}  // namespace
}  // namespace tunelet::media
