// The device over an unpaced memory sink: the memory sink's capacity holds playback at a chosen frame,
// so every position below is exact and no test waits in real time.
#include "media/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "support/decoder_reads.h"
#include "support/fake_decoder.h"
#include "support/ffmpeg_fixtures.h"
#include "support/memory_sink.h"
#include "support/real_time.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::FakeDecoderFixture;
using testing::MemorySinkControl;
using testing::WavFixture;

std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = "\"";
  for (char c : path.string()) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

using testing::ThreadCount;

class DeviceTest : public ::testing::Test {
 protected:
  Result Send(const std::string& command) { return device_.Send(command, nullptr, 0); }

  std::string Status(const std::string& alias, const std::string& item) {
    char reply[32] = {};
    const Result result = device_.Send("status " + alias + " " + item, reply, sizeof reply);
    EXPECT_EQ(result, Result::kSuccess) << "status " << alias << " " << item;
    return reply;
  }
  std::int64_t Position(const std::string& alias = "a") { return std::stoll(Status(alias, "position")); }
  std::int64_t Length(const std::string& alias = "a") { return std::stoll(Status(alias, "length")); }
  std::string Mode(const std::string& alias = "a") { return Status(alias, "mode"); }

  std::filesystem::path Wav(const std::string& name, const WavFixture& fixture) {
    std::filesystem::path path = dir_ / name;
    testing::WriteWav(path, fixture);
    return path;
  }
  static WavFixture Tone(int rate, int channels, std::int64_t frames) {
    WavFixture fixture;
    fixture.rate = rate;
    fixture.channels = channels;
    fixture.frames = frames;
    return fixture;
  }

  Result Open(const std::filesystem::path& path, const std::string& alias = "a") {
    return Send("open " + Quoted(path) + " alias " + alias);
  }

  // Plays until the sink holds `frames` frames (it takes no more) and says whether it got there.
  bool PlayUntilWritten(std::int64_t frames, const std::string& alias = "a") {
    sink_->SetCapacity(frames);
    if (Send("play " + alias) != Result::kSuccess) return false;
    return sink_->WaitUntil([frames](const MemorySinkControl& s) { return s.WrittenFrames() == frames; });
  }

  bool WaitForMode(const std::string& mode, const std::string& alias = "a") {
    return sink_->WaitUntil([&](const MemorySinkControl&) { return Mode(alias) == mode; });
  }

  // The playback thread carries a pause out on the sink soon after the command has answered.
  bool WaitForSinkPaused() {
    return sink_->WaitUntil([](const MemorySinkControl& s) { return !s.Playing(); });
  }

  // The sink holds `tone` from frame `from` on: playback went on where it had been left.
  void ExpectToneGoesOnFrom(const WavFixture& tone, std::size_t from) {
    const std::vector<float> samples = sink_->Samples();
    const std::vector<float> expected = testing::WavSignalSamples(tone);
    for (std::size_t i = 0; i < samples.size(); i += 101)
      EXPECT_NEAR(samples[i], expected[from * 2 + i], 1e-3) << i;
  }

  testing::TempDir dir_;
  std::shared_ptr<MemorySinkControl> sink_ = std::make_shared<MemorySinkControl>();
  // Files added to it open as fake decoders; the rest as usual.
  testing::FakeDecoders fakes_;
  Device device_{testing::MemorySinkFactory(sink_), fakes_.Opener()};
};

TEST_F(DeviceTest, OpeningDoesNotPlay) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  EXPECT_EQ(Mode(), "stopped");
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(Length(), 1000);
  EXPECT_FALSE(sink_->Playing());
  EXPECT_EQ(sink_->WrittenFrames(), 0);
}

TEST_F(DeviceTest, ModeFollowsEveryTransportCommand) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  sink_->SetCapacity(0);  // playback never moves, so every row sees the mode its command left
  const std::pair<std::string, std::string> steps[] = {
      {"play a", "playing"},        {"play a", "playing"},        {"pause a", "paused"},
      {"pause a", "paused"},        {"play a", "playing"},        {"stop a", "stopped"},
      {"stop a", "stopped"},        {"play a", "playing"},        {"seek a to start", "stopped"},
      {"pause a", "paused"},        {"seek a to 500", "stopped"}, {"play a", "playing"},
      {"seek a to end", "stopped"}, {"play a", "stopped"},        {"seek a to 999", "stopped"},
      {"Play A", "playing"},
  };
  for (const auto& [command, mode] : steps) {
    ASSERT_EQ(Send(command), Result::kSuccess) << command;
    EXPECT_EQ(Mode(), mode) << "after " << command;
  }
}

TEST_F(DeviceTest, PauseKeepsThePositionAndPlayResumesFromIt) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(11025));
  EXPECT_EQ(Position(), 250);
  EXPECT_EQ(Mode(), "playing");

  ASSERT_EQ(Send("pause a"), Result::kSuccess);
  EXPECT_TRUE(WaitForSinkPaused());
  sink_->SetCapacity(22050);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a paused alias must not feed the sink
  EXPECT_EQ(sink_->WrittenFrames(), 11025);
  EXPECT_EQ(Position(), 250);
  EXPECT_EQ(Mode(), "paused");

  ASSERT_TRUE(PlayUntilWritten(22050));
  EXPECT_EQ(Position(), 500);
  // What was queued before the pause stays queued: nothing is dropped or written twice.
  const std::vector<float> samples = sink_->Samples();
  const std::vector<float> tone = testing::WavSignalSamples(Tone(44100, 2, 44100));
  ASSERT_EQ(samples.size(), 22050u * 2);
  for (std::size_t i = 0; i < samples.size(); i += 997) EXPECT_NEAR(samples[i], tone[i], 1e-3) << i;
}

TEST_F(DeviceTest, StopKeepsThePositionAndPlayGoesOnFromThere) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(11025));
  ASSERT_EQ(Send("stop a"), Result::kSuccess);
  EXPECT_EQ(Mode(), "stopped");
  EXPECT_EQ(Position(), 250);

  ASSERT_TRUE(PlayUntilWritten(4410));
  EXPECT_EQ(Position(), 350);
  // The sound after the stop starts where the stop left it, 11025 frames in.
  ExpectToneGoesOnFrom(Tone(44100, 2, 44100), 11025);
}

TEST_F(DeviceTest, SeekLandsExactlyOnTheTargetAndStops) {
  struct Case {
    int rate;
    std::int64_t frames;
    std::string target;
    std::int64_t position;
  };
  const Case cases[] = {
      {44100, 44100, "start", 0},     {44100, 44100, "end", 1000},  {44100, 44100, "0", 0},
      {44100, 44100, "1", 1},         {44100, 44100, "499", 499},   {44100, 44100, "1000", 1000},
      {48000, 48000, "333", 333},     {48000, 48010, "end", 1000},  {22050, 22050, "777", 777},
      {8000, 8000, "999", 999},       {11025, 11030, "1000", 1000}, {96000, 96000, "1", 1},
      {44100, 44100, "0000250", 250}, {1000, 1003, "999", 999},     {1000, 1003, "1003", 1003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, seek to " + c.target);
    ASSERT_EQ(Open(Wav("seek.wav", Tone(c.rate, 1, c.frames))), Result::kSuccess);
    sink_->SetCapacity(0);
    ASSERT_EQ(Send("play a"), Result::kSuccess);
    ASSERT_EQ(Send("seek a to " + c.target), Result::kSuccess);
    EXPECT_EQ(Mode(), "stopped");
    EXPECT_EQ(Position(), c.position);
    EXPECT_TRUE(WaitForSinkPaused());
    ASSERT_EQ(Send("close a"), Result::kSuccess);
  }
}

TEST_F(DeviceTest, PlayAfterSeekStartsWithTheTargetFrame) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_EQ(Send("seek a to 600"), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(441));
  EXPECT_EQ(Position(), 610);
  const std::vector<float> samples = sink_->Samples();
  const std::vector<float> tone = testing::WavSignalSamples(Tone(44100, 2, 44100));
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(samples[i], tone[26460 * 2 + i], 1e-3) << i;
}

TEST_F(DeviceTest, BadSeekTargetsFailAndChangeNothing) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(11025));
  ASSERT_EQ(Send("pause a"), Result::kSuccess);
  const std::pair<std::string, Result> cases[] = {
      {"seek a to 1001", Result::kBadSeekTarget}, {"seek a to -1", Result::kBadSeekTarget},
      {"seek a to +5", Result::kBadSeekTarget},   {"seek a to 5.0", Result::kBadSeekTarget},
      {"seek a to ten", Result::kBadSeekTarget},  {"seek a to 99999999999999999999", Result::kBadSeekTarget},
      {"seek a to", Result::kMissingArgument},    {"seek a at 5", Result::kUnknownKeyword},
      {"seek a to 5 6", Result::kExtraArgument},  {"seek b to 5", Result::kAliasNotOpen},
  };
  for (const auto& [command, result] : cases) {
    EXPECT_EQ(Send(command), result) << command;
    EXPECT_EQ(Mode(), "paused") << command;
    EXPECT_EQ(Position(), 250) << command;
  }
}

TEST_F(DeviceTest, MalformedCommandsChangeNothing) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  sink_->SetCapacity(0);
  const std::pair<std::string, Result> cases[] = {
      {"play a now", Result::kExtraArgument},    {"play \"a\"", Result::kBadAliasName},
      {"play a\r", Result::kControlCharacter},   {"play", Result::kMissingArgument},
      {"resume a", Result::kUnknownCommand},     {"close a b", Result::kExtraArgument},
      {"close \"a", Result::kUnterminatedQuote}, {"open \"a.wav\" alias a x", Result::kExtraArgument},
  };
  for (const auto& [command, result] : cases) {
    EXPECT_EQ(Send(command), result) << command;
    EXPECT_EQ(Mode(), "stopped") << command;
    EXPECT_FALSE(sink_->Playing()) << command;
  }
}

TEST_F(DeviceTest, NaturalEndLeavesPositionAtLengthAndModeStopped) {
  struct Case {
    int rate;
    int channels;
    std::int64_t frames;
    std::int64_t length;
  };
  const Case cases[] = {
      {44100, 2, 44100, 1000}, {44100, 1, 54419, 1233}, {48000, 2, 12345, 257},
      {22050, 1, 22049, 999},  {8000, 6, 8000, 1000},   {44100, 2, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames");
    ASSERT_EQ(Open(Wav("end.wav", Tone(c.rate, c.channels, c.frames))), Result::kSuccess);
    EXPECT_EQ(Length(), c.length);
    ASSERT_EQ(Send("play a"), Result::kSuccess);
    ASSERT_TRUE(WaitForMode("stopped"));
    EXPECT_EQ(Position(), c.length);
    // The last frames are let out of the sink even below any start threshold, and the alias stays put.
    EXPECT_TRUE(sink_->WaitUntil([](const MemorySinkControl& s) { return s.EndsOfStream() >= 1; }));
    EXPECT_EQ(Position(), c.length);
    EXPECT_EQ(Mode(), "stopped");
    ASSERT_EQ(Send("close a"), Result::kSuccess);
  }
}

TEST_F(DeviceTest, TheSinkGetsTheWholeFileResampledToStereo) {
  struct Case {
    int rate;
    int channels;
  };
  const Case cases[] = {{44100, 2}, {44100, 1}, {48000, 2}, {22050, 1}, {8000, 2}, {96000, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    ASSERT_EQ(Open(Wav("whole.wav", Tone(c.rate, c.channels, c.rate / 2))), Result::kSuccess);
    // Short of the end, so that the drop at the end cannot clear what the sink holds.
    ASSERT_TRUE(PlayUntilWritten(22000));
    const std::vector<float> samples = sink_->Samples();
    // Both channels carry the tone at full level; mono is not lowered by 3 dB on its way to two.
    float peak = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
      EXPECT_NEAR(samples[i], samples[i + 1], 1e-4) << i;
      peak = std::max(peak, std::abs(samples[i]));
    }
    if (c.channels <= 2) {
      EXPECT_NEAR(peak, 0.5, 0.02);
    }
    EXPECT_GT(peak, 0.1);
    ASSERT_EQ(Send("close a"), Result::kSuccess);
  }
}

TEST_F(DeviceTest, PlayAtTheEndPlaysNothing) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 4410))), Result::kSuccess);
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("stopped"));
  const int drops = sink_->Drops();
  for (const char* command : {"play a", "seek a to end", "play a", "pause a", "play a"}) {
    ASSERT_EQ(Send(command), Result::kSuccess) << command;
  }
  EXPECT_EQ(Mode(), "stopped");
  EXPECT_EQ(Position(), 100);
  // The seek to the end drops the queue; nothing is written after it.
  ASSERT_TRUE(sink_->WaitUntil([drops](const MemorySinkControl& s) { return s.Drops() > drops; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sink_->WrittenFrames(), 0);

  // From the start it plays all over again.
  ASSERT_EQ(Send("seek a to start"), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(2205));
  EXPECT_EQ(Position(), 50);
}

TEST_F(DeviceTest, CommandsToAnAliasThatIsNotOpenFailAndLeaveTheReplyAlone) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 4410))), Result::kSuccess);
  const char* commands[] = {"play b",          "pause b",
                            "stop b",          "close b",
                            "seek b to start", "seek b to 0",
                            "status b mode",   "status b position",
                            "status b length", "status MIDIFILE mode"};
  for (const char* command : commands) {
    char reply[16];
    std::memset(reply, 0, sizeof reply);
    EXPECT_EQ(device_.Send(command, reply, sizeof reply), Result::kAliasNotOpen) << command;
    EXPECT_EQ(std::string(reply, sizeof reply), std::string(16, '\0')) << command;
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(device_.Send(command, reply, sizeof reply), Result::kAliasNotOpen) << command;
    EXPECT_EQ(std::string(reply, sizeof reply), std::string(16, 'x')) << command;
  }
  ASSERT_EQ(Send("close a"), Result::kSuccess);
  EXPECT_EQ(Send("close a"), Result::kAliasNotOpen);
  EXPECT_EQ(Send("play a"), Result::kAliasNotOpen);
}

TEST_F(DeviceTest, AnAliasInUseCannotBeOpenedAgain) {
  const auto first = Wav("first.wav", Tone(44100, 2, 44100));
  const auto second = Wav("second.wav", Tone(44100, 2, 4410));
  ASSERT_EQ(Open(first, "MIDIFILE"), Result::kSuccess);
  EXPECT_EQ(Open(second, "MIDIFILE"), Result::kAliasInUse);
  EXPECT_EQ(Open(second, "midifile"), Result::kAliasInUse);
  EXPECT_EQ(Length("MidiFile"), 1000);  // the first file keeps the alias
  ASSERT_EQ(Send("close MIDIFILE"), Result::kSuccess);
  ASSERT_EQ(Open(second, "midifile"), Result::kSuccess);
  EXPECT_EQ(Length("MIDIFILE"), 100);
}

TEST_F(DeviceTest, SeveralAliasesAreIndependent) {
  ASSERT_EQ(Open(Wav("one.wav", Tone(44100, 2, 44100)), "one"), Result::kSuccess);
  ASSERT_EQ(Open(Wav("two.wav", Tone(48000, 1, 24000)), "two"), Result::kSuccess);
  sink_->SetCapacity(0);
  ASSERT_EQ(Send("play one"), Result::kSuccess);
  ASSERT_EQ(Send("seek two to 250"), Result::kSuccess);
  EXPECT_EQ(Mode("one"), "playing");
  EXPECT_EQ(Mode("two"), "stopped");
  EXPECT_EQ(Length("one"), 1000);
  EXPECT_EQ(Length("two"), 500);
  EXPECT_EQ(Position("two"), 250);
  ASSERT_EQ(Send("close one"), Result::kSuccess);
  EXPECT_EQ(Position("two"), 250);
  ASSERT_EQ(Send("pause two"), Result::kSuccess);
  EXPECT_EQ(Mode("two"), "paused");
}

TEST_F(DeviceTest, PathsWithSpacesJapaneseAndQuotesOpen) {
  const char* names[] = {"with space.wav", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.wav",
                         "say \"hi\".wav", "\"",
                         "a \"\" b.mp3",   "alias x.wav"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto path = Wav(name, Tone(44100, 2, 4410));
    ASSERT_EQ(Open(path), Result::kSuccess);
    EXPECT_EQ(Length(), 100);
    ASSERT_EQ(Send("close a"), Result::kSuccess);
  }
  // A folder with all three in its name.
  std::filesystem::create_directory(dir_ / "\xE6\x9B\xB2 \"x\"");
  ASSERT_EQ(Open(Wav("\xE6\x9B\xB2 \"x\"/t \xE3\x81\x82.wav", Tone(44100, 2, 4410))), Result::kSuccess);
}

TEST_F(DeviceTest, TheReplyNeverPassesItsLengthAndEndsInNul) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  struct Case {
    std::string command;
    std::string reply;
  };
  const Case cases[] = {
      {"status a length", "1000"}, {"status a position", "0"}, {"status a mode", "stopped"}};
  for (const Case& c : cases) {
    for (std::size_t length = 0; length <= 12; ++length) {
      char buffer[16];
      std::memset(buffer, 'x', sizeof buffer);
      const Result result = device_.Send(c.command, buffer, length);
      if (length > c.reply.size()) {
        EXPECT_EQ(result, Result::kSuccess) << c.command << " into " << length;
        EXPECT_EQ(std::string(buffer), c.reply) << c.command << " into " << length;
        EXPECT_EQ(std::string(buffer + c.reply.size() + 1, sizeof buffer - c.reply.size() - 1),
                  std::string(sizeof buffer - c.reply.size() - 1, 'x'));
      } else {
        // A cut reply would read as another number; the whole reply or none.
        EXPECT_EQ(result, Result::kReplyTooSmall) << c.command << " into " << length;
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x')) << length;
      }
    }
  }
  EXPECT_EQ(device_.Send("status a mode", nullptr, 0), Result::kReplyTooSmall);
  EXPECT_EQ(device_.Send("play a", nullptr, 0), Result::kSuccess);
}

TEST_F(DeviceTest, BrokenOrMissingFilesAreRefusedWithTheirOwnCodes) {
  std::filesystem::create_directory(dir_ / "folder.wav");
  testing::WriteBytes(dir_ / "empty.wav", {});
  testing::WriteBytes(dir_ / "text.mp3", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::vector<std::uint8_t> noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
  testing::WriteBytes(dir_ / "noise.wma", noise);
  const std::pair<std::string, Result> cases[] = {
      {"missing.wav", Result::kFileNotFound},   {"no/such/folder.wav", Result::kFileNotFound},
      {"folder.wav", Result::kFileUnreadable},  {"empty.wav", Result::kUnsupportedFormat},
      {"text.mp3", Result::kUnsupportedFormat}, {"noise.wma", Result::kUnsupportedFormat},
  };
  const auto good = Wav("good.wav", Tone(44100, 2, 4410));
  for (const auto& [name, result] : cases) {
    EXPECT_EQ(Open(dir_ / name), result) << name;
    EXPECT_EQ(Send("status a mode"), Result::kAliasNotOpen) << name;
    // A refused open leaves the alias free.
    ASSERT_EQ(Open(good), Result::kSuccess) << name;
    ASSERT_EQ(Send("close a"), Result::kSuccess);
  }
  EXPECT_EQ(Send("open \"\" alias a"), Result::kFileNotFound);
  EXPECT_EQ(sink_->SinksAlive(), 0);
}

TEST_F(DeviceTest, NoAudioOutputFailsTheOpen) {
  sink_->FailToOpen(true);
  EXPECT_EQ(Open(Wav("a.wav", Tone(44100, 2, 4410))), Result::kNoAudioOutput);
  EXPECT_EQ(Send("status a mode"), Result::kAliasNotOpen);
  sink_->FailToOpen(false);
  EXPECT_EQ(Open(dir_ / "a.wav"), Result::kSuccess);
}

TEST_F(DeviceTest, ALostOutputPausesWhereItWasHeardAndPlayReconnects) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(11025));
  sink_->LoseOutput();
  sink_->SetCapacity(22050);  // the thread tries to write and finds the output gone
  ASSERT_TRUE(WaitForMode("paused"));
  EXPECT_EQ(Position(), 250);

  // Play answers at once; the thread's try to connect again fails and leaves the alias paused.
  EXPECT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("paused"));
  EXPECT_EQ(Position(), 250);

  sink_->RestoreOutput();
  ASSERT_TRUE(PlayUntilWritten(4410));
  EXPECT_EQ(Mode(), "playing");
  EXPECT_EQ(Position(), 350);
  // It goes on with the sound that was being heard when the output went away.
  ExpectToneGoesOnFrom(Tone(44100, 2, 44100), 11025);
}

TEST_F(DeviceTest, AnOutputLostWhilePausedResumesFromWhatWasHeard) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(11025));
  ASSERT_EQ(Send("pause a"), Result::kSuccess);
  ASSERT_TRUE(WaitForSinkPaused());
  sink_->LoseOutput();  // nothing is written while paused, so only Play meets the new connection
  sink_->RestoreOutput();
  ASSERT_TRUE(PlayUntilWritten(4410));
  EXPECT_EQ(Position(), 350);
  ExpectToneGoesOnFrom(Tone(44100, 2, 44100), 11025);
}

// The output comes back at 48 kHz: the rest of the file is converted for it, from the heard position,
// and positions stay in the file's milliseconds.
TEST_F(DeviceTest, AnOutputBackAtAnotherRateGoesOnFromWhatWasHeardAtItsRate) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(11025));
  sink_->LoseOutput();
  sink_->SetCapacity(22050);
  ASSERT_TRUE(WaitForMode("paused"));
  sink_->SetRate(48000);
  sink_->RestoreOutput();
  ASSERT_TRUE(PlayUntilWritten(4800));
  EXPECT_EQ(Position(), 350);
  // The tone at 48 kHz from 250 ms on, past the few frames where the conversion meets the cut.
  const std::vector<float> samples = sink_->Samples();
  for (std::size_t frame = 500; frame < 4800; frame += 37) {
    const double t = 0.25 + static_cast<double>(frame) / 48000;
    EXPECT_NEAR(samples[2 * frame], 0.5 * std::sin(2 * std::numbers::pi * 440 * t), 1e-3) << frame;
  }
}

TEST_F(DeviceTest, ALostOutputStillSeeksAndStops) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100))), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(11025));
  sink_->LoseOutput();
  sink_->SetCapacity(22050);
  ASSERT_TRUE(WaitForMode("paused"));
  ASSERT_EQ(Send("seek a to 700"), Result::kSuccess);
  EXPECT_EQ(Position(), 700);
  EXPECT_EQ(Mode(), "stopped");
  sink_->RestoreOutput();
  ASSERT_TRUE(PlayUntilWritten(441));
  EXPECT_EQ(Position(), 710);
}

TEST_F(DeviceTest, EncodedFilesOpenByTheirContentsAndPlayToTheirLength) {
  const auto wav = Wav("source.wav", Tone(44100, 2, 44100));
  struct Case {
    std::string name;
    std::vector<std::string> ffmpegArguments;  // empty: the shared encoder fixture
    testing::Encoding encoding = testing::Encoding::kMp3Cbr;
  };
  const Case cases[] = {
      {"mp3-cbr", {}, testing::Encoding::kMp3Cbr},
      {"mp3-vbr", {}, testing::Encoding::kMp3Vbr},
      {"mp3-vbr-no-xing", {}, testing::Encoding::kMp3VbrNoXing},
      {"wma", {}, testing::Encoding::kWma},
      {"mp3 behind a large id3v2 tag",
       {"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata", "title=\xE6\x9B\xB2", "-metadata",
        "comment=" + std::string(20000, 'x'), "-f", "mp3"}},
      {"mp3 without any tag", {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No extension: the device must not need one.
    const auto encoded = dir_ / (c.name + ".bin");
    if (c.ffmpegArguments.empty()) {
      testing::EncodeWithFfmpeg(wav, encoded, c.encoding);
    } else {
      std::vector<std::string> arguments = {"-i", wav.string()};
      arguments.insert(arguments.end(), c.ffmpegArguments.begin(), c.ffmpegArguments.end());
      arguments.push_back(encoded.string());
      ASSERT_TRUE(testing::RunFfmpeg(arguments));
    }
    ASSERT_EQ(Open(encoded), Result::kSuccess);
    EXPECT_NEAR(static_cast<double>(Length()), 1000, 30);
    ASSERT_EQ(Send("play a"), Result::kSuccess);
    ASSERT_TRUE(WaitForMode("stopped"));
    EXPECT_EQ(Position(), Length());
    ASSERT_EQ(Send("close a"), Result::kSuccess);
  }
}

using FakeDecoderDeviceTest = DeviceTest;

TEST_F(FakeDecoderDeviceTest, AReleaseTailPlaysButThePositionStopsAtTheLength) {
  FakeDecoderFixture fixture;
  fixture.lengthFrames = 44100;
  fixture.tailFrames = 22050;
  fakes_.Add(dir_ / "tail.mid", fixture);
  ASSERT_EQ(Open(dir_ / "tail.mid"), Result::kSuccess);
  EXPECT_EQ(Length(), 1000);

  // The length has been heard while the tail still sounds.
  ASSERT_TRUE(PlayUntilWritten(55125));
  EXPECT_EQ(Position(), 1000);
  EXPECT_EQ(Mode(), "stopped");
  EXPECT_EQ(Send("play a"), Result::kSuccess);  // at the end: nothing more to play
  EXPECT_EQ(Mode(), "stopped");

  // The tail plays out in full, then the alias rests at the end.
  sink_->SetCapacity(-1);
  ASSERT_TRUE(sink_->WaitUntil([](const MemorySinkControl& s) { return s.EndsOfStream() >= 1; }));
  ASSERT_TRUE(sink_->WaitUntil([](const MemorySinkControl& s) { return s.WrittenFrames() == 0; }));
  EXPECT_EQ(Position(), 1000);
  EXPECT_EQ(Mode(), "stopped");
}

TEST_F(FakeDecoderDeviceTest, AFileThatStopsDecodingEndsAsAtItsEnd) {
  FakeDecoderFixture fixture;
  fixture.lengthFrames = 44100;
  fixture.endsAtFrame = 13230;
  fakes_.Add(dir_ / "corrupt.mp3", fixture);
  ASSERT_EQ(Open(dir_ / "corrupt.mp3"), Result::kSuccess);
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("stopped"));
  EXPECT_EQ(Position(), 1000);
  EXPECT_EQ(Send("play a"), Result::kSuccess);
  EXPECT_EQ(Mode(), "stopped");
}

// What tunelet-device does at the end of its input: the device it made goes, closing every alias, and
// does not wait for a playback thread held in a read of a disk that does not answer.
TEST_F(FakeDecoderDeviceTest, TheDeviceEndsWhileAReadDoesNotReturn) {
  FakeDecoderFixture fixture;
  fixture.stuckAtFrame = 4410;
  fakes_.Add(dir_ / "stuck.wav", fixture);
  auto device = std::make_unique<Device>(testing::MemorySinkFactory(sink_), fakes_.Opener());
  ASSERT_EQ(device->Send("open " + Quoted(dir_ / "stuck.wav") + " alias s", nullptr, 0), Result::kSuccess);
  ASSERT_EQ(device->Send("play s", nullptr, 0), Result::kSuccess);
  ASSERT_TRUE(fakes_.log().WaitForStuckRead());
  testing::FakeDecoderLog& log = fakes_.log();
  // Should the device wait for the read, this lets it go after 10 s, so that the test fails instead of
  // hanging.
  std::thread release([&log] {
    std::unique_lock lock(log.mutex);
    log.changed.wait_for(lock, std::chrono::seconds(10), [&log] { return log.released; });
    lock.unlock();
    log.ReleaseReads();
  });
  device.reset();
  {
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.stuckReads, 1) << "the device waited for the read to return";
  }
  log.ReleaseReads();
  release.join();
}

TEST_F(FakeDecoderDeviceTest, AbsurdRatesLengthsAndChannelCountsAreRefused) {
  struct Case {
    std::string name;
    int rate;
    int channels;
    std::int64_t lengthFrames;
  };
  const Case cases[] = {
      {"zero rate", 0, 2, 100},
      {"a few hertz", 8, 2, 100},
      {"just under a kilohertz", 999, 1, 100},
      {"negative rate", -44100, 2, 100},
      {"gigahertz rate", 1 << 30, 2, 100},
      {"no channels", 44100, 0, 100},
      {"nine channels", 44100, 9, 100},
      {"negative length", 44100, 2, -1},
      {"centuries long", 44100, 2, std::int64_t{1} << 50},
  };
  for (const Case& c : cases) {
    FakeDecoderFixture fixture;
    fixture.rate = c.rate;
    fixture.channels = c.channels;
    fixture.lengthFrames = c.lengthFrames;
    fakes_.Add(dir_ / "absurd.wav", fixture);
    EXPECT_EQ(Open(dir_ / "absurd.wav"), Result::kCorruptFile) << c.name;
    EXPECT_EQ(Send("status a mode"), Result::kAliasNotOpen) << c.name;
  }
  EXPECT_EQ(sink_->SinksAlive(), 0);
}

TEST_F(FakeDecoderDeviceTest, PauseSilencesTheDecoderAndStopRepositionsIt) {
  FakeDecoderFixture fixture;
  fixture.lengthFrames = 44100;
  fakes_.Add(dir_ / "song.mid", fixture);
  ASSERT_EQ(Open(dir_ / "song.mid"), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(8820));
  ASSERT_EQ(Send("pause a"), Result::kSuccess);
  ASSERT_TRUE(WaitForSinkPaused());  // the decoder is silenced before the sink pauses
  {
    std::lock_guard lock(fakes_.log().mutex);
    EXPECT_EQ(fakes_.log().pauses, 1);
  }
  ASSERT_EQ(Send("stop a"), Result::kSuccess);
  ASSERT_TRUE(PlayUntilWritten(441));
  std::lock_guard lock(fakes_.log().mutex);
  EXPECT_EQ(fakes_.log().lastSeek, 8820);
}

TEST_F(FakeDecoderDeviceTest, CloseAnswersAtOnceDuringASlowPrepare) {
  if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "needs real time";
  FakeDecoderFixture fixture;
  fixture.prepareTakes = std::chrono::seconds(2);  // a large soundfont loading
  fakes_.Add(dir_ / "slow.mid", fixture);
  ASSERT_EQ(Open(dir_ / "slow.mid"), Result::kSuccess);
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    {
      std::lock_guard lock(fakes_.log().mutex);
      if (fakes_.log().prepares > 0) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "Prepare was never called";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // well inside the call
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Send("close a"), Result::kSuccess);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(DeviceTest, OpenAndCloseLeaveNoThreadOrSinkBehind) {
  const auto path = Wav("a.wav", Tone(44100, 2, 4410));
  const std::string open = "open " + Quoted(path) + " alias a";
  // One round first: a sanitizer runtime starts a helper thread of its own with the first thread.
  ASSERT_EQ(Send(open), Result::kSuccess);
  ASSERT_EQ(Send("close a"), Result::kSuccess);
  const int threads = ThreadCount();
  for (int round = 1; round < 1000; ++round) {
    ASSERT_EQ(Send(open), Result::kSuccess) << round;
    if (round % 10 == 0) {
      ASSERT_EQ(Send("play a"), Result::kSuccess);
    }
    ASSERT_EQ(Send("close a"), Result::kSuccess) << round;
  }
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(sink_->SinksAlive(), 0);
  EXPECT_EQ(sink_->SinksMade(), 1000);
}

TEST_F(DeviceTest, CommandsFromManyThreadsAtOnce) {
  ASSERT_EQ(Open(Wav("a.wav", Tone(44100, 2, 44100 * 4))), Result::kSuccess);
  sink_->SetCapacity(44100);
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &bad] {
      const char* commands[] = {"play a",        "pause a", "status a position", "seek a to 100",
                                "status a mode", "stop a",  "status a length"};
      for (int i = 0; i < 300; ++i) {
        char reply[16];
        const Result result = device_.Send(commands[(i + t) % 7], reply, sizeof reply);
        if (result != Result::kSuccess) bad = true;
      }
    });
  }
  // Other aliases come and go meanwhile.
  const auto other = Wav("b.wav", Tone(22050, 1, 2205));
  for (int i = 0; i < 50; ++i) {
    if (Open(other, "b") != Result::kSuccess || Send("play b") != Result::kSuccess ||
        Send("close b") != Result::kSuccess) {
      bad = true;
    }
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(bad);
  EXPECT_LE(Position(), 4000);
}

TEST_F(DeviceTest, AnAliasClosedAndReopenedUnderCommandsFromOtherThreads) {
  const auto path = Wav("a.wav", Tone(44100, 2, 4410));
  sink_->SetCapacity(2205);
  std::atomic<bool> done{false};
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([this, t, &done, &bad] {
      const char* commands[] = {"play a",       "status a position", "pause a",
                                "seek a to 50", "status a mode",     "stop a"};
      for (int i = 0; !done; ++i) {
        char reply[16];
        const Result result = device_.Send(commands[(i + t) % 6], reply, sizeof reply);
        if (result != Result::kSuccess && result != Result::kAliasNotOpen) bad = true;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    const Result opened = Open(path);
    const Result closed = Send("close a");
    if (opened != Result::kSuccess || closed != Result::kSuccess) bad = true;
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(bad);
  EXPECT_EQ(sink_->SinksAlive(), 0);
}

}  // namespace
}  // namespace tunelet::media
