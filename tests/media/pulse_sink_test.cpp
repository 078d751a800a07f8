// The PulseAudio sink against the run's private server: the shared audible scenarios (checked in a
// recording of the null sink's monitor), and a server that dies in the middle of playback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/sink.h"
#include "support/pulse_server.h"
#include "support/real_time.h"
#include "support/sink_feeder.h"
#include "support/sink_scenarios.h"
#include "support/temp_dir.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;
using testing::SineFrames;
using testing::SinkFeeder;
using testing::SinkFrames;

std::unique_ptr<Sink> MakeSink() {
  Result error = Result::kSuccess;
  auto sink = MakePulseSink(error);
  EXPECT_NE(sink, nullptr) << ResultText(error);
  return sink;
}

class PulseSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testing::RunTestServer();
    if (!server) GTEST_SKIP() << "no private PulseAudio server for this run (scripts/test starts one)";
    server_ = *server;
  }

  testing::TestServer server_;
  testing::TempDir dir_;
};

class PulseSinkScenarioTest : public PulseSinkTest,
                              public ::testing::WithParamInterface<testing::SinkScenario> {};

TEST_P(PulseSinkScenarioTest, Plays) { GetParam().run(MakeSink, server_, dir_.path()); }

INSTANTIATE_TEST_SUITE_P(Audible, PulseSinkScenarioTest, ::testing::ValuesIn(testing::RealSinkScenarios()),
                         [](const auto& info) { return info.param.name; });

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
  ASSERT_TRUE(feeder.WaitHeard(SinkFrames(0.3), 3s));
  server.Kill();
  ASSERT_TRUE(feeder.WaitLost(3s)) << "Write never reported the lost server";

  const std::int64_t frozen = sink->PlayedFrames();
  EXPECT_GE(frozen, SinkFrames(0.3));
  EXPECT_LT(frozen, SinkFrames(3.0));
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
  EXPECT_TRUE(feeder.WaitHeard(SinkFrames(0.3), 5s)) << "heard " << sink->PlayedFrames();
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
