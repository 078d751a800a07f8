// What every real sink must do audibly, as named scenarios that each sink's test runs against the run's
// private server: the tone written is heard for its duration, a new sink is silent until Play, pause
// silences it and holds the heard count, and a drop discards the queue and restarts the count.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "media/sink.h"
#include "support/pulse_server.h"
#include "support/sink_feeder.h"

namespace tunelet::testing {

using SinkMaker = std::function<std::unique_ptr<media::Sink>()>;

struct SinkScenario {
  std::string name;
  // Records the server's monitor into `dir` while it plays through a sink from `make`; reports through
  // GoogleTest expectations.
  std::function<void(const SinkMaker& make, const TestServer& server, const std::filesystem::path& dir)> run;
};

std::vector<SinkScenario> RealSinkScenarios();
inline void PrintTo(const SinkScenario& scenario, std::ostream* out) { *out << scenario.name; }

// Plays through a sink from `make` on a second server of its own, kills that server in the middle of
// playback and starts it again: Write reports the loss, no call blocks, the heard count stays frozen,
// a Play while the server is down ends in another loss, and one afterwards connects again.
void LoseTheServerDuringPlayback(const SinkMaker& make);

// Frames at a sink's rate, and their length in milliseconds.
std::int64_t SinkFrames(double seconds, int rate = kFeedRate);
double SinkMs(std::int64_t frames, int rate = kFeedRate);

}  // namespace tunelet::testing
