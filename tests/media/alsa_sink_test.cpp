// The ALSA sink on the `default` device, which the run's private configuration routes through the pulse
// plugin to the private server only; skipped where that could not be arranged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "media/device.h"
#include "media/sink.h"
#include "support/audio_analysis.h"
#include "support/black_hole_socket.h"
#include "support/pulse_server.h"
#include "support/real_time.h"
#include "support/sink_feeder.h"
#include "support/sink_scenarios.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

std::unique_ptr<Sink> MakeSink() {
  Result error = Result::kSuccess;
  auto sink = MakeAlsaSink(testing::kFeedRate, error);
  EXPECT_NE(sink, nullptr) << ResultText(error);
  return sink;
}

class AlsaRoutedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testing::RunTestServer();
    // Without the private configuration `default` could be a real sound card.
    if (!server || std::getenv("TUNELET_TEST_ALSA") == nullptr) {
      TUNELET_SKIP_WITHOUT_REAL_SOUND(
          "ALSA is not routed to a private server in this run (scripts/test arranges it)");
    }
    server_ = *server;
  }

  testing::TestServer server_;
  testing::TempDir dir_;
};

class AlsaSinkTest : public AlsaRoutedTest, public ::testing::WithParamInterface<testing::SinkScenario> {};

TEST_P(AlsaSinkTest, Plays) { GetParam().run(MakeSink, server_, dir_.path()); }

INSTANTIATE_TEST_SUITE_P(Audible, AlsaSinkTest, ::testing::ValuesIn(testing::RealSinkScenarios()),
                         [](const auto& info) { return info.param.name; });

// `default` resamples to 48 kHz in the client, as where a desktop's output runs at 48 kHz: the converter
// keeps the last frames of the data until more follow, and after each resume the server may wait for
// its start threshold again. Once the tone has had time to play out, the count taken while paused (so
// that no clock carries it) is the whole tone, and the recording holds all of it.
TEST_F(AlsaRoutedTest, TheLastFramesPlayOutThroughAResampler) {
  using namespace std::chrono_literals;
  const auto config = dir_ / "resampled.conf";
  std::ofstream(config)
      << "pcm.tunelet_pulse { type pulse }\n"
         "pcm.!default { type rate slave { pcm \"tunelet_pulse\" rate 48000 format FLOAT_LE } }\n";
  const char* base = std::getenv("ALSA_CONFIG_PATH");
  testing::ScopedEnv alsaConfig(
      "ALSA_CONFIG_PATH",
      std::string(base != nullptr ? base : "/usr/share/alsa/alsa.conf") + ":" + config.string());
  testing::ScopedNullSink output(server_.server);
  ASSERT_TRUE(output.loaded());
  auto sink = MakeSink();
  ASSERT_NE(sink, nullptr);
  testing::MonitorRecorder recorder(server_.server, output.monitor(), dir_ / "monitor.raw");
  ASSERT_TRUE(recorder.running());
  const std::int64_t tone = testing::SinkFrames(0.5);
  std::int64_t heard = 0;
  {
    testing::SinkFeeder feeder(*sink);
    feeder.Queue(testing::SineFrames(440, 0.5));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (heard < tone && std::chrono::steady_clock::now() < deadline) {
      feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
      std::this_thread::sleep_for(300ms);
      feeder.Locked([](Sink& s) { s.Pause(); });
      heard = sink->PlayedFrames();
    }
  }
  EXPECT_EQ(heard, tone) << "the last frames were never played";
  std::this_thread::sleep_for(250ms);
  const testing::Recording recording = recorder.Stop();
  if (testing::TimingChecksEnabled()) {
    EXPECT_NEAR(testing::SinkMs(testing::NonSilentFrames(recording)), 500, 20);
  }
}

// The pulse plugin's server is killed in the middle of playback and started again.
TEST_F(AlsaSinkTest, LostOutputNeverHangsAndPlayOpensAgain) {
  testing::LoseTheServerDuringPlayback(MakeSink);
}

// The pulse plugin's server takes the connection and never answers, so the plugin blocks in snd_pcm_open:
// the sink gives that open up after 2 s (an unreachable output: the alias pauses), every command
// answers, and close does not wait for the thread still inside the plugin. A socket that nobody serves
// hangs for certain, where a stopped server could be let go on again by a signal from elsewhere.
TEST_F(AlsaRoutedTest, AnOpenThatHangsIsGivenUpAndNoCommandWaitsForIt) {
  if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "freeze checks need real time";
  std::optional<testing::BlackHoleSocket> hole(std::in_place, dir_ / "hole");
  ASSERT_TRUE(hole->listening());
  testing::ScopedEnv pulseServer("PULSE_SERVER", "unix:" + (dir_ / "hole").string());
  testing::ScopedEnv audio("TUNELET_AUDIO", "alsa");
  testing::WavFixture tone;
  tone.frames = 44100 * 5;
  testing::WriteWav(dir_ / "tone.wav", tone);
  Device device;
  const auto answers = [&](const std::string& command) {
    char reply[32] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.Send(command, reply, sizeof reply), Result::kSuccess) << command;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
        << command << " did not answer";
    return std::string(reply);
  };
  answers("open \"" + (dir_ / "tone.wav").string() + "\" alias a");
  answers("play a");
  EXPECT_EQ(answers("status a mode"), "playing");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (answers("status a mode") != "paused" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answers("status a mode"), "paused") << "the hanging open was never given up";
  EXPECT_EQ(answers("status a position"), "0");
  answers("play a");  // a second open, stuck as the first
  answers("close a");
  hole.reset();  // the stuck opens fail, and their threads end
}

}  // namespace
}  // namespace tunelet::media
