// MIDI files through the whole device: commands, modes, positions, the end, and what is heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/device.h"
#include "support/audio_analysis.h"
#include "support/memory_sink.h"
#include "support/midi_render.h"
#include "support/midi_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::MidiTrack;
using testing::SmfBytes;
using namespace std::chrono_literals;

// 1.75 s: a chord held through three tempos (1 s at 120 bpm, 0.25 s at 240 bpm, 0.5 s at 60 bpm).
std::vector<std::uint8_t> ThreeTempoSong() {
  MidiTrack track;
  track.Tempo(0, 500000).Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOn(0, 0, 64, 110);
  track.Tempo(960, 250000).Tempo(480, 1000000).NoteOff(240, 0, 60).NoteOff(0, 0, 64).End();
  return SmfBytes(0, 480, {track});
}

class MidiDeviceTest : public ::testing::Test {
 protected:
  MidiDeviceTest()
      : control_(std::make_shared<testing::MemorySinkControl>()),
        device_(testing::MemorySinkFactory(control_)) {}

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto path = dir_ / name;
    testing::WriteBytes(path, bytes);
    return path.string();
  }

  Result Send(const std::string& command) { return device_.Send(command, nullptr, 0); }

  std::string Status(const std::string& item) {
    char reply[16] = {};
    device_.Send("status m " + item, reply, sizeof reply);
    return reply;
  }

  bool WaitForMode(const std::string& mode) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (Status("mode") != mode) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::MemorySinkControl> control_;
  Device device_;
};

TEST_F(MidiDeviceTest, OpensBareAndWrappedFilesByContentsWithTheirExactLength) {
  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {"song.mid", ThreeTempoSong()},
      {"song.rmi", testing::RmidBytes(ThreeTempoSong())},
      {"wrapped named as mp3.mp3", testing::RmidBytes(ThreeTempoSong())},
      {"bare named as wav.wav", ThreeTempoSong()},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Send("open \"" + Write(name, bytes) + "\" alias m"), Result::kSuccess);
    EXPECT_EQ(Status("length"), "1750");
    EXPECT_EQ(Status("position"), "0");
    EXPECT_EQ(Status("mode"), "stopped");
    EXPECT_EQ(Send("close m"), Result::kSuccess);
  }
}

TEST_F(MidiDeviceTest, BrokenFilesAreRefusedWithAClearCodeOrPlayAsFarAsTheyParse) {
  std::vector<std::uint8_t> cut = ThreeTempoSong();
  cut.resize(cut.size() - 6);  // loses the last note off and the end of track
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Result result;
    const char* length;
  } cases[] = {
      {"zero division", SmfBytes(0, 0, {MidiTrack().NoteOn(0, 0, 60, 100).End(10)}), Result::kCorruptFile,
       ""},
      {"header alone", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1}, Result::kCorruptFile, ""},
      {"RMID without data", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'}, Result::kCorruptFile, ""},
      {"running status with no status", SmfBytes(0, 480, {MidiTrack().Raw({0, 60, 100})}),
       Result::kCorruptFile, ""},
      {"cut before its last note off", cut, Result::kSuccess, "1750"},
      {"header claims 65535 tracks", SmfBytes(1, 480, {MidiTrack().NoteOn(0, 0, 60, 1).End(480)}, 0xFFFF),
       Result::kSuccess, "500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Send("open \"" + Write("broken.mid", c.bytes) + "\" alias m"), c.result);
    EXPECT_EQ(Status("length"), c.length);
    if (c.result != Result::kSuccess) continue;
    ASSERT_EQ(Send("play m"), Result::kSuccess);
    EXPECT_TRUE(WaitForMode("stopped"));
    EXPECT_EQ(Status("position"), c.length);
    EXPECT_EQ(Send("close m"), Result::kSuccess);
  }
}

TEST_F(MidiDeviceTest, ModesMoveThroughPlayPauseStopAndTheEnd) {
  ASSERT_EQ(Send("open \"" + Write("song.mid", ThreeTempoSong()) + "\" alias m"), Result::kSuccess);
  control_->SetCapacity(44100 / 2);  // the sink holds playback at 500 ms
  ASSERT_EQ(Send("play m"), Result::kSuccess);
  EXPECT_EQ(Status("mode"), "playing");
  ASSERT_TRUE(control_->WaitUntil([](const auto& c) { return c.WrittenFrames() >= 44100 / 2; }));
  EXPECT_EQ(Status("position"), "500");
  ASSERT_EQ(Send("pause m"), Result::kSuccess);
  EXPECT_EQ(Status("mode"), "paused");
  EXPECT_EQ(Status("position"), "500");
  ASSERT_EQ(Send("stop m"), Result::kSuccess);
  EXPECT_EQ(Status("mode"), "stopped");
  EXPECT_EQ(Status("position"), "500");

  control_->SetCapacity(-1);
  ASSERT_EQ(Send("play m"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("stopped"));
  EXPECT_EQ(Status("position"), "1750") << "the end is the length, the release tail not counted";

  ASSERT_EQ(Send("play m"), Result::kSuccess);
  EXPECT_EQ(Status("mode"), "stopped") << "play at the end plays nothing";
  EXPECT_EQ(Status("position"), "1750");
}

TEST_F(MidiDeviceTest, SeeksLandOnTheirMillisecondAndLeaveTheDeviceStopped) {
  ASSERT_EQ(Send("open \"" + Write("song.mid", ThreeTempoSong()) + "\" alias m"), Result::kSuccess);
  const struct {
    const char* command;
    Result result;
    const char* position;
  } cases[] = {
      {"seek m to 875", Result::kSuccess, "875"},         {"seek m to 1", Result::kSuccess, "1"},
      {"seek m to 1749", Result::kSuccess, "1749"},       {"seek m to end", Result::kSuccess, "1750"},
      {"seek m to 1751", Result::kBadSeekTarget, "1750"}, {"seek m to start", Result::kSuccess, "0"},
      {"seek m to 1250", Result::kSuccess, "1250"},       {"seek m to -1", Result::kBadSeekTarget, "1250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Send(c.command), c.result);
    EXPECT_EQ(Status("position"), c.position);
    EXPECT_EQ(Status("mode"), "stopped");
  }
  // From the last seek, play runs on to the end.
  ASSERT_EQ(Send("play m"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("stopped"));
  EXPECT_EQ(Status("position"), "1750");
}

// At a sink of 48 kHz the synthesiser renders at 48 kHz, handed on untouched, and every reply stays in
// the file's milliseconds.
TEST_F(MidiDeviceTest, AtTheSinksOwnRateTheSynthesiserIsHeardUntouched) {
  control_->SetRate(48000);
  const std::string song = Write("song.mid", ThreeTempoSong());
  ASSERT_EQ(Send("open \"" + song + "\" alias m"), Result::kSuccess);
  EXPECT_EQ(Status("length"), "1750");
  control_->SetCapacity(24000);
  ASSERT_EQ(Send("play m"), Result::kSuccess);
  ASSERT_TRUE(control_->WaitUntil([](const auto& c) { return c.WrittenFrames() == 24000; }));
  EXPECT_EQ(Status("position"), "500");
  const std::vector<float> rendered = testing::RenderMidi(song, 48000);
  ASSERT_GE(rendered.size(), 2u * 24000);
  EXPECT_TRUE(control_->Samples() == std::vector<float>(rendered.begin(), rendered.begin() + 2 * 24000));
  ASSERT_EQ(Send("seek m to 875"), Result::kSuccess);
  EXPECT_EQ(Status("position"), "875");
  control_->SetCapacity(-1);
  ASSERT_EQ(Send("play m"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("stopped"));
  EXPECT_EQ(Status("position"), "1750");
}

// Reads the float samples of the WAV capture sink's file (a plain 44-byte header).
testing::Recording ReadCapture(const std::filesystem::path& path) {
  testing::Recording recording;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) return recording;
  recording.samples.resize((bytes.size() - 44) / sizeof(float));
  std::memcpy(recording.samples.data(), bytes.data() + 44, recording.samples.size() * sizeof(float));
  return recording;
}

// Runs in real time: the capture sink is paced like a sound card.
TEST(MidiDeviceSound, AFileCapturedThroughTheWavSinkSoundsForItsLength) {
  testing::TempDir dir;
  MidiTrack track;  // silence, then a 0.8 s chord from 0.2 s, then 0.2 s of silence to the end
  track.Program(0, 0, 0).NoteOn(192, 0, 60, 120).NoteOn(0, 0, 67, 120).NoteOff(768, 0, 60).NoteOff(0, 0, 67);
  track.End(192);
  testing::WriteBytes(dir / "song.mid", SmfBytes(0, 480, {track}));  // 480 ticks a quarter of 0.5 s
  const auto capture = dir / "capture.wav";
  {
    Device device([&](const std::string&, int rate, Result& error) {
      return MakeWavSink(capture.string(), rate, error);
    });
    ASSERT_EQ(device.Send("open \"" + (dir / "song.mid").string() + "\" alias m", nullptr, 0),
              Result::kSuccess);
    ASSERT_EQ(device.Send("play m", nullptr, 0), Result::kSuccess);
    char mode[16] = {};
    auto until = std::chrono::steady_clock::now() + 10s;
    do {
      std::this_thread::sleep_for(20ms);
      std::memset(mode, 0, sizeof mode);
      device.Send("status m mode", mode, sizeof mode);
    } while (std::string(mode) != "stopped" && std::chrono::steady_clock::now() < until);
    ASSERT_STREQ(mode, "stopped");
    device.Send("close m", nullptr, 0);
  }
  testing::Recording heard = ReadCapture(capture);
  std::vector<testing::Span> spans = testing::NonSilentSpans(heard, 0.01f, 50.0);
  ASSERT_EQ(spans.size(), 1u) << "one stretch of sound";
  // Onset at 0.2 s (within a synthesiser block and the attack); the chord lasts 0.8 s plus its release.
  EXPECT_NEAR(heard.Milliseconds(spans[0].begin), 200, 10);
  EXPECT_GE(heard.Milliseconds(spans[0].frames()), 780);
  EXPECT_LE(heard.Milliseconds(spans[0].frames()), 800 + 600);
  EXPECT_GE(heard.frames(), 44100 * 6 / 5 * 99 / 100) << "the whole 1.2 s was captured";
}

}  // namespace
}  // namespace tunelet::media
