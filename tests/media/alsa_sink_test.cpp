// The ALSA sink on the `default` device, which the run's private configuration routes through the pulse
// plugin to the private server only; skipped where that could not be arranged.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/sink.h"
#include "support/pulse_server.h"
#include "support/sink_scenarios.h"
#include "support/temp_dir.h"

namespace tunelet::media {
namespace {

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
      TUNELET_SKIP_WITHOUT_REAL_SOUND(
          "ALSA is not routed to a private server in this run (scripts/test arranges it)");
    }
    server_ = *server;
  }

  testing::TestServer server_;
  testing::TempDir dir_;
};

TEST_P(AlsaSinkTest, Plays) { GetParam().run(MakeSink, server_, dir_.path()); }

INSTANTIATE_TEST_SUITE_P(Audible, AlsaSinkTest, ::testing::ValuesIn(testing::RealSinkScenarios()),
                         [](const auto& info) { return info.param.name; });

// The pulse plugin's server is killed in the middle of playback and started again.
TEST_F(AlsaSinkTest, LostOutputNeverHangsAndPlayOpensAgain) {
  testing::LoseTheServerDuringPlayback(MakeSink);
}

}  // namespace
}  // namespace tunelet::media
