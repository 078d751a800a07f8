// The PulseAudio sink against the run's private server: what is written is heard (checked in a recording
// of the null sink's monitor), pause silences it, a drop discards the queue, the heard count agrees with
// the recording, and a server that dies never hangs a call.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "media/sink.h"
#include "support/audio_analysis.h"
#include "support/pulse_server.h"
#include "support/real_time.h"
#include "support/sink_feeder.h"
#include "support/temp_dir.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;
using testing::MonitorRecorder;
using testing::Recording;
using testing::SineFrames;
using testing::SinkFeeder;
using testing::Span;

constexpr std::int64_t kFramesPerMs = kSinkRate / 1000;

std::int64_t Frames(double seconds) { return std::llround(seconds * kSinkRate); }

double Ms(std::int64_t frames) { return static_cast<double>(frames) / kFramesPerMs; }

class PulseSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testing::RunTestServer();
    if (!server) GTEST_SKIP() << "no private PulseAudio server for this run (scripts/test starts one)";
    server_ = *server;
  }

  std::unique_ptr<Sink> MakeSink() {
    Result error = Result::kSuccess;
    auto sink = MakePulseSink(error);
    EXPECT_NE(sink, nullptr) << ResultText(error);
    return sink;
  }

  // Lets the recorder take in the last of the sound before it stops.
  Recording StopAfterTail(MonitorRecorder& recorder) {
    std::this_thread::sleep_for(250ms);
    return recorder.Stop();
  }

  testing::TestServer server_;
  testing::TempDir dir_;
};

struct ToneCase {
  const char* name;
  double frequency;
  double seconds;
};

class PulseToneTest : public PulseSinkTest, public ::testing::WithParamInterface<ToneCase> {};

// A short tail must play out even though it never fills the stream's start threshold.
TEST_P(PulseToneTest, WrittenToneIsHeardForItsDuration) {
  const ToneCase& tone = GetParam();
  auto sink = MakeSink();
  ASSERT_NE(sink, nullptr);
  MonitorRecorder recorder(server_.server, server_.monitor, dir_ / "monitor.raw");
  ASSERT_TRUE(recorder.running());
  {
    SinkFeeder feeder(*sink);
    feeder.Queue(SineFrames(tone.frequency, tone.seconds));
    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    ASSERT_TRUE(feeder.WaitHeard(Frames(tone.seconds), 5s)) << "heard " << sink->PlayedFrames();
    EXPECT_EQ(sink->PlayedFrames(), Frames(tone.seconds));
  }
  const Recording recording = StopAfterTail(recorder);
  const auto spans = testing::NonSilentSpans(recording);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(testing::EstimateFrequency(recording, spans[0]), tone.frequency, tone.frequency * 0.01);
  if (testing::TimingChecksEnabled()) {
    EXPECT_NEAR(Ms(spans[0].frames()), tone.seconds * 1000, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Tones, PulseToneTest,
                         ::testing::Values(ToneCase{"A440_1s", 440, 1.0}, ToneCase{"A880_60ms", 880, 0.06}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseSinkTest, StartsPausedAndPauseHoldsTheHeardSound) {
  auto sink = MakeSink();
  ASSERT_NE(sink, nullptr);
  MonitorRecorder recorder(server_.server, server_.monitor, dir_ / "monitor.raw");
  std::int64_t at_pause = 0;
  {
    SinkFeeder feeder(*sink);
    feeder.Queue(SineFrames(440, 1.5));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink->PlayedFrames(), 0) << "a new sink must not play before Play";
    EXPECT_GT(feeder.written(), 0);

    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    std::this_thread::sleep_for(500ms);
    feeder.Locked([](Sink& s) { s.Pause(); });
    std::this_thread::sleep_for(150ms);
    at_pause = sink->PlayedFrames();
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(sink->PlayedFrames(), at_pause) << "the heard count moved while paused";

    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    ASSERT_TRUE(feeder.WaitHeard(Frames(1.5), 5s));
  }
  const Recording recording = StopAfterTail(recorder);
  const auto spans = testing::NonSilentSpans(recording);
  ASSERT_EQ(spans.size(), 2u) << "pause must fall silent and play must bring the sound back";
  if (!testing::TimingChecksEnabled()) return;
  EXPECT_NEAR(Ms(spans[0].frames()), Ms(at_pause), 50) << "heard count and recording disagree at the pause";
  EXPECT_GE(Ms(spans[1].begin - spans[0].end), 400);
  EXPECT_NEAR(Ms(spans[0].frames() + spans[1].frames()), 1500, 100);
}

// Seek and stop drop the queue: none of the old tone may follow, and the count restarts with the new one.
TEST_F(PulseSinkTest, DropDiscardsTheQueueAndRestartsTheCount) {
  auto sink = MakeSink();
  ASSERT_NE(sink, nullptr);
  MonitorRecorder recorder(server_.server, server_.monitor, dir_ / "monitor.raw");
  {
    SinkFeeder feeder(*sink);
    feeder.Queue(SineFrames(440, 2.0), false);
    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    ASSERT_TRUE(feeder.WaitHeard(Frames(0.3), 3s));
    feeder.Drop();
    EXPECT_LT(sink->PlayedFrames(), Frames(0.005));
    feeder.Queue(SineFrames(880, 0.5));
    ASSERT_TRUE(feeder.WaitHeard(Frames(0.5), 5s));
    EXPECT_EQ(sink->PlayedFrames(), Frames(0.5));
  }
  const Recording recording = StopAfterTail(recorder);
  const auto spans = testing::NonSilentSpans(recording);
  ASSERT_FALSE(spans.empty());
  const Span first{spans.front().begin, spans.front().begin + Frames(0.2)};
  const Span last{spans.back().end - Frames(0.4), spans.back().end};
  EXPECT_NEAR(testing::EstimateFrequency(recording, first), 440, 5);
  EXPECT_NEAR(testing::EstimateFrequency(recording, last), 880, 9);
  if (testing::TimingChecksEnabled()) {
    EXPECT_NEAR(Ms(testing::NonSilentFrames(recording)), 800, 100) << "the dropped queue was played";
  }
}

// A second server of the test's own is killed in the middle of playback and started again.
TEST_F(PulseSinkTest, LostServerNeverHangsAndPlayConnectsAgain) {
  testing::PrivatePulseServer server;
  ASSERT_TRUE(server.Start());
  testing::ScopedEnv pulse_server("PULSE_SERVER", server.server());
  testing::ScopedEnv pulse_sink("PULSE_SINK", server.sink());
  auto sink = MakeSink();
  ASSERT_NE(sink, nullptr);
  const auto bounded = [](const char* what, const auto& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto took = std::chrono::steady_clock::now() - start;
    if (testing::TimingChecksEnabled()) {
      EXPECT_LT(took, 1s) << what << " blocked";
    }
  };

  SinkFeeder feeder(*sink);
  feeder.Queue(SineFrames(440, 3.0));
  feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
  ASSERT_TRUE(feeder.WaitHeard(Frames(0.3), 3s));
  server.Kill();
  ASSERT_TRUE(feeder.WaitLost(3s)) << "Write never reported the lost server";

  const std::int64_t frozen = sink->PlayedFrames();
  EXPECT_GE(frozen, Frames(0.3));
  EXPECT_LT(frozen, Frames(3.0));
  bounded("Play without a server",
          [&] { feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kNoAudioOutput); }); });
  bounded("Pause, EndOfStream and Wait", [&] {
    feeder.Locked([](Sink& s) {
      s.Pause();
      s.EndOfStream();
    });
    sink->Wait(50ms);
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sink->PlayedFrames(), frozen) << "what was heard must stay frozen while the server is gone";

  ASSERT_TRUE(server.Start());
  bounded("Play after the restart",
          [&] { feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); }); });
  feeder.Drop();
  feeder.Queue(SineFrames(440, 0.3));
  EXPECT_TRUE(feeder.WaitHeard(Frames(0.3), 5s)) << "heard " << sink->PlayedFrames();
}

TEST_F(PulseSinkTest, NoServerIsReportedAsNoAudioOutput) {
  testing::ScopedEnv pulse_server("PULSE_SERVER", "unix:" + (dir_ / "no-such-socket").string());
  Result error = Result::kSuccess;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MakePulseSink(error), nullptr);
  EXPECT_EQ(error, Result::kNoAudioOutput);
  if (testing::TimingChecksEnabled()) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

}  // namespace
}  // namespace tunelet::media
