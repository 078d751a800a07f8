// The ALSA sink on the `default` device, which the run's private configuration routes through the pulse
// plugin to the private server only; skipped where that could not be arranged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

std::unique_ptr<Sink> MakeSink() {
  Result error = Result::kSuccess;
  auto sink = MakeAlsaSink(error);
  EXPECT_NE(sink, nullptr) << ResultText(error);
  return sink;
}

class AlsaSinkTest : public ::testing::TestWithParam<testing::SinkScenario> {
 protected:
  void SetUp() override {
    auto server = testing::RunTestServer();
    // Without the private configuration `default` could be a real sound card.
    if (!server || std::getenv("TUNELET_TEST_ALSA") == nullptr) {
      GTEST_SKIP() << "ALSA is not routed to a private server in this run (scripts/test arranges it)";
    }
    server_ = *server;
  }

  testing::TestServer server_;
  testing::TempDir dir_;
};

TEST_P(AlsaSinkTest, Plays) { GetParam().run(MakeSink, server_, dir_.path()); }

INSTANTIATE_TEST_SUITE_P(Audible, AlsaSinkTest, ::testing::ValuesIn(testing::RealSinkScenarios()),
                         [](const auto& info) { return info.param.name; });

// The pulse plugin's server is killed in the middle of playback: Write reports the output lost, no call
// hangs, the heard count stays frozen, and Play opens the device again once the server is back.
TEST_F(AlsaSinkTest, LostOutputNeverHangsAndPlayOpensAgain) {
  testing::PrivatePulseServer server;
  ASSERT_TRUE(server.Start());
  testing::ScopedEnv pulse_server("PULSE_SERVER", server.server());
  testing::ScopedEnv pulse_sink("PULSE_SINK", server.sink());
  auto sink = MakeSink();
  ASSERT_NE(sink, nullptr);
  testing::SinkFeeder feeder(*sink);
  feeder.Queue(testing::SineFrames(440, 3.0));
  feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
  ASSERT_TRUE(feeder.WaitHeard(testing::SinkFrames(0.3), 3s));
  server.Kill();
  ASSERT_TRUE(feeder.WaitLost(3s)) << "Write never reported the lost output";
  const std::int64_t frozen = sink->PlayedFrames();
  const auto start = std::chrono::steady_clock::now();
  feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kNoAudioOutput); });
  if (testing::TimingChecksEnabled()) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "Play blocked without a server";
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sink->PlayedFrames(), frozen);

  ASSERT_TRUE(server.Start());
  feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
  feeder.Drop();
  feeder.Queue(testing::SineFrames(440, 0.3));
  EXPECT_TRUE(feeder.WaitHeard(testing::SinkFrames(0.3), 5s)) << "heard " << sink->PlayedFrames();
}

}  // namespace
}  // namespace tunelet::media
