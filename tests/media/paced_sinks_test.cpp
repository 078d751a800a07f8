// The null and WAV-capture sinks, and the TUNELET_AUDIO setting that picks a sink. These are the few
// tests that run in real time; their timing checks stay out of sanitizer builds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "media/device.h"
#include "media/paced_sink.h"
#include "media/sink.h"
#include "support/audio_analysis.h"
#include "support/real_time.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<float> Silence(std::size_t frames) { return std::vector<float>(frames * kSinkChannels, 0.0f); }

// Puts TUNELET_AUDIO back as it was when the test ends.
class AudioSetting {
 public:
  explicit AudioSetting(const char* value) {
    if (const char* old = std::getenv("TUNELET_AUDIO")) old_ = old, had_ = true;
    if (value) {
      setenv("TUNELET_AUDIO", value, 1);
    } else {
      unsetenv("TUNELET_AUDIO");
    }
  }
  ~AudioSetting() {
    if (had_) {
      setenv("TUNELET_AUDIO", old_.c_str(), 1);
    } else {
      unsetenv("TUNELET_AUDIO");
    }
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(NullSink, QueuesWhilePausedAndDropForgetsEverything) {
  auto sink = MakeNullSink(44100);
  const std::vector<float> block = Silence(100000);
  const std::int64_t taken = sink->Write(block.data(), 100000);
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 100000);                     // the queue is bounded
  EXPECT_EQ(sink->Write(block.data(), 10), 0);  // and full
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink->PlayedFrames(), 0);  // a sink starts paused
  sink->Drop();
  EXPECT_EQ(sink->PlayedFrames(), 0);
  EXPECT_EQ(sink->Write(block.data(), 10), 10);
}

TEST(NullSink, PlaysAtRealTimePaceAndNeverMoreThanItWasGiven) {
  auto sink = MakeNullSink(44100);
  const std::vector<float> block = Silence(2205);  // 50 ms
  ASSERT_EQ(sink->Write(block.data(), 2205), 2205);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(sink->Play(), Result::kSuccess);
  std::int64_t played = 0;
  while (played < 2205 && Clock::now() - start < std::chrono::seconds(5)) {
    sink->Wait(std::chrono::milliseconds(10));
    played = sink->PlayedFrames();
    ASSERT_LE(played, 2205);
  }
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(played, 2205);
  if (testing::TimingChecksEnabled()) {
    EXPECT_GE(elapsed, std::chrono::milliseconds(45));
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
  }
  // An empty queue does not bank time: frames written after a gap still take their time to play.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(sink->Write(block.data(), 2205), 2205);
  if (testing::TimingChecksEnabled()) {
    EXPECT_LT(sink->PlayedFrames(), 2205 + 2205);
  }
}

TEST(NullSink, WakeEndsAWaitAtOnce) {
  auto sink = MakeNullSink(44100);
  std::thread waker([&sink] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink->Wake();
  });
  const Clock::time_point start = Clock::now();
  sink->Wait(std::chrono::seconds(10));
  waker.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A paced sink whose keeper of heard frames is slow, as a capture file on a busy disk is.
class SlowKeeper final : public PacedSink {
 public:
  SlowKeeper() : PacedSink(44100) {}
  ~SlowKeeper() override { DeliverDue(); }
  std::atomic<bool> inHeard{false};

 protected:
  bool Heard(const float*, std::size_t) override {
    inHeard = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    inHeard = false;
    return true;
  }
};

TEST(PacedSink, APositionQueryNeverWaitsOnWhatKeepsTheHeardFrames) {
  if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "needs real time";
  SlowKeeper sink;
  const std::vector<float> frames(2 * 4410, 0.25f);
  ASSERT_EQ(sink.Write(frames.data(), 4410), 4410);
  ASSERT_EQ(sink.Play(), Result::kSuccess);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread writer([&] { sink.Write(frames.data(), 4410); });  // hands on what is due: slow
  while (!sink.inHeard) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  EXPECT_GT(sink.PlayedFrames(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20));
  writer.join();
}

struct Capture {
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::uint32_t riffSize = 0;
  std::uint32_t dataSize = 0;
  testing::Recording recording;
};

Capture ReadCapture(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Capture capture;
  if (bytes.size() < 44) return capture;
  auto le = [&bytes](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
  };
  capture.riffSize = le(4, 4);
  capture.format = static_cast<std::uint16_t>(le(20, 2));
  capture.channels = static_cast<std::uint16_t>(le(22, 2));
  capture.rate = le(24, 4);
  capture.bits = static_cast<std::uint16_t>(le(34, 2));
  capture.dataSize = le(40, 4);
  capture.recording.rate = static_cast<int>(capture.rate);
  capture.recording.samples.resize((bytes.size() - 44) / sizeof(float));
  std::memcpy(capture.recording.samples.data(), bytes.data() + 44,
              capture.recording.samples.size() * sizeof(float));
  return capture;
}

// Opens `path`, plays it to its end in real time and closes it again; returns how long the play took.
Clock::duration PlayToTheEnd(Device& device, const std::filesystem::path& path) {
  EXPECT_EQ(device.Send("open \"" + path.string() + "\" alias a", nullptr, 0), Result::kSuccess);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  char mode[16] = {};
  while (Clock::now() - start < std::chrono::seconds(10)) {
    EXPECT_EQ(device.Send("status a mode", mode, sizeof mode), Result::kSuccess);
    if (std::string(mode) == "stopped") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(std::string(mode), "stopped");
  EXPECT_EQ(device.Send("close a", nullptr, 0), Result::kSuccess);
  return elapsed;
}

// The capture runs at the first file's rate; a later file at another rate is resampled to it.
TEST(WavCapture, CarriesEachTonePlayedForItsDuration) {
  testing::TempDir dir;
  testing::WavFixture low;
  low.rate = 22050;
  low.channels = 1;
  low.frames = 6615;  // 300 ms
  testing::WriteWav(dir / "low.wav", low);
  testing::WavFixture high;
  high.rate = 48000;
  high.frequency = 880;
  high.frames = 4800;  // 100 ms
  testing::WriteWav(dir / "high.wav", high);
  const auto capturePath = dir / "capture.wav";
  AudioSetting setting(("wav:" + capturePath.string()).c_str());
  {
    Device device;
    const auto lowTook = PlayToTheEnd(device, dir / "low.wav");
    // A file opened after the first one was closed goes on in the same capture, as a player's replay does.
    const auto highTook = PlayToTheEnd(device, dir / "high.wav");
    if (testing::TimingChecksEnabled()) {
      EXPECT_GE(lowTook, std::chrono::milliseconds(280));
      EXPECT_LT(lowTook, std::chrono::milliseconds(1500));
      EXPECT_GE(highTook, std::chrono::milliseconds(90));
    }
  }
  const Capture capture = ReadCapture(capturePath);
  EXPECT_EQ(capture.format, 3);
  EXPECT_EQ(capture.channels, 2);
  EXPECT_EQ(capture.rate, 22050u);
  EXPECT_EQ(capture.bits, 32);
  EXPECT_EQ(capture.dataSize, capture.recording.samples.size() * sizeof(float));
  EXPECT_EQ(capture.riffSize, capture.dataSize + 36);
  // 300 ms and 100 ms at 22.05 kHz, give or take the resampler's last few frames.
  EXPECT_NEAR(static_cast<double>(capture.recording.frames()), 6615 + 2205, 8);
  const std::vector<testing::Span> sound = testing::NonSilentSpans(capture.recording);
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_NEAR(static_cast<double>(sound[0].frames()), 8820, 221);
  EXPECT_NEAR(testing::EstimateFrequency(capture.recording, {0, 6500}), 440.0, 2.0);
  EXPECT_NEAR(testing::EstimateFrequency(capture.recording, {6700, 8750}), 880.0, 4.0);
}

TEST(AudioSetting, PicksTheSinkOrRefusesTheValue) {
  testing::TempDir dir;
  struct Case {
    std::string value;
    bool made;
    Result error;
  };
  const Case cases[] = {
      {"null", true, Result::kSuccess},
      {"wav:" + (dir / "out.wav").string(), true, Result::kSuccess},
      {"wav:" + (dir / "no" / "such" / "out.wav").string(), false, Result::kNoAudioOutput},
      {"wav:", false, Result::kBadAudioSetting},
      {"wav", false, Result::kBadAudioSetting},
      {"NULL", false, Result::kBadAudioSetting},
      {"oss", false, Result::kBadAudioSetting},
      {" null", false, Result::kBadAudioSetting},
  };
  for (const Case& c : cases) {
    AudioSetting setting(c.value.c_str());
    Result error = Result::kSuccess;
    auto sink = MakeSinkFromEnvironment("", 44100, error);
    EXPECT_EQ(sink != nullptr, c.made) << c.value;
    if (!c.made) {
      EXPECT_EQ(error, c.error) << c.value;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "out.wav"));
}

TEST(AudioSetting, AutoAlwaysFindsSomeOutput) {
  AudioSetting setting(nullptr);
  Result error = Result::kSuccess;
  EXPECT_NE(MakeSinkFromEnvironment("", 44100, error), nullptr);
}

// Run in a fresh process (a death test), so that the one-time notice has not been given yet and no
// earlier test has reached a sound server or ALSA's configuration.
[[noreturn]] void ChooseAnOutputWhereThereIsNone() {
  {
    testing::TempDir dir;
    std::ofstream(dir / "asound.conf") << "# no devices at all\n";
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // no pulse/native in it
    unsetenv("PULSE_SERVER");
    unsetenv("TUNELET_AUDIO");
    for (int open = 0; open < 2; ++open) {
      Result error = Result::kSuccess;
      if (MakeSinkFromEnvironment("", 44100, error) == nullptr) std::_Exit(1);
    }
  }
  std::exit(0);
}

TEST(AudioSetting, AutoWithNoOutputAnywhereSaysSoInOneLine) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pcmC") && name.ends_with("p")) GTEST_SKIP() << "this machine has a sound card";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ChooseAnOutputWhereThereIsNone(), ::testing::ExitedWithCode(0),
              "^no audio output was found; playback is silent\n$");
}

TEST(AudioSetting, ABadValueFailsTheOpenAndNothingElse) {
  testing::TempDir dir;
  testing::WavFixture tone;
  tone.frames = 441;
  testing::WriteWav(dir / "a.wav", tone);
  AudioSetting setting("speakers");
  Device device;
  EXPECT_EQ(device.Send("open \"" + (dir / "a.wav").string() + "\" alias a", nullptr, 0),
            Result::kBadAudioSetting);
  EXPECT_EQ(device.Send("status a mode", nullptr, 0), Result::kAliasNotOpen);
}

}  // namespace
}  // namespace tunelet::media
