#include "support/sink_scenarios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "support/audio_analysis.h"
#include "support/real_time.h"
#include "support/sink_feeder.h"

namespace tunelet::testing {
namespace {

using namespace std::chrono_literals;
using media::Result;
using media::Sink;

std::string Describe(const std::vector<Span>& spans, int rate) {
  std::string text;
  for (const Span& span : spans) {
    text += " [" + std::to_string(static_cast<int>(SinkMs(span.begin, rate))) + ", " +
            std::to_string(static_cast<int>(SinkMs(span.end, rate))) + ") ms";
  }
  return text;
}

// Lets the recorder take in the last of the sound before it stops.
Recording StopAfterTail(MonitorRecorder& recorder) {
  std::this_thread::sleep_for(250ms);
  return recorder.Stop();
}

std::unique_ptr<Sink> MakeChecked(const SinkMaker& make) {
  auto sink = make();
  EXPECT_NE(sink, nullptr);
  return sink;
}

// The rate the sink took from its output (asked through the feeder, as the playback thread would),
// and a recorder of `output` at that rate: everything after is fed, counted and measured at it.
int ConnectAndRecord(SinkFeeder& feeder, const TestServer& server, const ScopedNullSink& output,
                     const std::filesystem::path& dir, std::optional<MonitorRecorder>& recorder) {
  const int rate = feeder.WaitRate(3s);
  EXPECT_GT(rate, 0) << "the sink never learnt its output's rate";
  if (rate > 0) recorder.emplace(server.server, output.monitor(), dir / "monitor.raw", rate);
  return rate;
}

// A short tail must play out even though it never fills the output's start threshold. With `then`, a
// second tone an octave up follows once the first has run out: after running dry a server may wait for
// a full start threshold again, and a converter keeps the last frames until it is flushed, yet the
// second tone must be heard to its end by the time the count says so.
void ToneIsHeardForItsDuration(const SinkMaker& make, const TestServer& server,
                               const std::filesystem::path& dir, double frequency, double seconds,
                               double then) {
  ScopedNullSink output(server.server);
  ASSERT_TRUE(output.loaded());
  auto sink = MakeChecked(make);
  ASSERT_NE(sink, nullptr);
  std::optional<MonitorRecorder> recorder;
  int rate = 0;
  {
    SinkFeeder feeder(*sink);
    rate = ConnectAndRecord(feeder, server, output, dir, recorder);
    ASSERT_TRUE(recorder && recorder->running());
    feeder.Queue(SineFrames(frequency, seconds, rate));
    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    ASSERT_TRUE(feeder.WaitHeard(SinkFrames(seconds, rate), 5s)) << "heard " << sink->PlayedFrames();
    if (then > 0) {
      std::this_thread::sleep_for(500ms);
      feeder.Queue(SineFrames(frequency * 2, then, rate));
      ASSERT_TRUE(feeder.WaitHeard(SinkFrames(seconds + then, rate), 5s)) << "heard " << sink->PlayedFrames();
    }
    EXPECT_EQ(sink->PlayedFrames(), SinkFrames(seconds + then, rate));
  }
  const Recording recording = StopAfterTail(*recorder);
  const auto spans = NonSilentSpans(recording);
  ASSERT_EQ(spans.size(), then > 0 ? 2u : 1u) << Describe(spans, rate);
  EXPECT_NEAR(EstimateFrequency(recording, spans[0]), frequency, frequency * 0.01);
  if (then > 0) {
    EXPECT_NEAR(EstimateFrequency(recording, spans[1]), frequency * 2, frequency * 0.02);
  }
  if (TimingChecksEnabled()) {
    EXPECT_NEAR(SinkMs(spans[0].frames(), rate), seconds * 1000, 100);
    if (then > 0) {
      EXPECT_NEAR(SinkMs(spans[1].frames(), rate), then * 1000, 50);
    }
  }
}

void StartsPausedAndPauseHoldsTheHeardSound(const SinkMaker& make, const TestServer& server,
                                            const std::filesystem::path& dir) {
  ScopedNullSink output(server.server);
  ASSERT_TRUE(output.loaded());
  auto sink = MakeChecked(make);
  ASSERT_NE(sink, nullptr);
  std::optional<MonitorRecorder> recorder;
  int rate = 0;
  std::int64_t at_pause = 0;
  {
    SinkFeeder feeder(*sink);
    rate = ConnectAndRecord(feeder, server, output, dir, recorder);
    ASSERT_TRUE(recorder);
    feeder.Queue(SineFrames(440, 1.5, rate));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink->PlayedFrames(), 0) << "a new sink must not play before Play";

    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    std::this_thread::sleep_for(500ms);
    const std::int64_t before_pause = sink->PlayedFrames();
    feeder.Locked([](Sink& s) { s.Pause(); });
    std::this_thread::sleep_for(150ms);
    at_pause = sink->PlayedFrames();
    if (TimingChecksEnabled()) {
      EXPECT_LT(SinkMs(at_pause - before_pause, rate), 100) << "the pause took too long to be heard";
    }
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(sink->PlayedFrames(), at_pause) << "the heard count moved while paused";

    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    ASSERT_TRUE(feeder.WaitHeard(SinkFrames(1.5, rate), 5s));
  }
  const Recording recording = StopAfterTail(*recorder);
  const auto spans = NonSilentSpans(recording);
  ASSERT_EQ(spans.size(), 2u) << "pause must fall silent and play must bring the sound back:"
                              << Describe(spans, rate);
  if (!TimingChecksEnabled()) return;
  EXPECT_NEAR(SinkMs(spans[0].frames(), rate), SinkMs(at_pause, rate), 50)
      << "heard count and recording disagree at the pause";
  EXPECT_GE(SinkMs(spans[1].begin - spans[0].end, rate), 400);
  EXPECT_NEAR(SinkMs(spans[0].frames() + spans[1].frames(), rate), 1500, 100);
}

// Seek and stop drop the queue: none of the old tone may follow, and the count restarts with the new one.
void DropDiscardsTheQueueAndRestartsTheCount(const SinkMaker& make, const TestServer& server,
                                             const std::filesystem::path& dir) {
  ScopedNullSink output(server.server);
  ASSERT_TRUE(output.loaded());
  auto sink = MakeChecked(make);
  ASSERT_NE(sink, nullptr);
  std::optional<MonitorRecorder> recorder;
  int rate = 0;
  std::int64_t at_drop = 0;
  {
    SinkFeeder feeder(*sink);
    rate = ConnectAndRecord(feeder, server, output, dir, recorder);
    ASSERT_TRUE(recorder);
    feeder.Queue(SineFrames(440, 2.0, rate), false);
    feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
    ASSERT_TRUE(feeder.WaitHeard(SinkFrames(0.3, rate), 3s));
    at_drop = sink->PlayedFrames();
    feeder.Drop();
    EXPECT_LT(sink->PlayedFrames(), SinkFrames(0.005, rate));
    feeder.Queue(SineFrames(880, 0.5, rate));
    ASSERT_TRUE(feeder.WaitHeard(SinkFrames(0.5, rate), 5s));
    EXPECT_EQ(sink->PlayedFrames(), SinkFrames(0.5, rate));
  }
  const Recording recording = StopAfterTail(*recorder);
  const auto spans = NonSilentSpans(recording);
  ASSERT_FALSE(spans.empty());
  const Span first{spans.front().begin, spans.front().begin + SinkFrames(0.2, rate)};
  const Span last{spans.back().end - SinkFrames(0.4, rate), spans.back().end};
  EXPECT_NEAR(EstimateFrequency(recording, first), 440, 5);
  EXPECT_NEAR(EstimateFrequency(recording, last), 880, 9);
  if (TimingChecksEnabled()) {
    // What was heard before the drop, then the new tone, and nothing of the dropped queue in between.
    EXPECT_NEAR(SinkMs(NonSilentFrames(recording), rate), SinkMs(at_drop, rate) + 500, 50)
        << "more: the dropped queue was played; less: the count ran ahead of the sound;"
        << Describe(spans, rate);
  }
}

// The playback thread sleeps in Wait while paused; a command's Wake must end that sleep at once.
void WakeEndsAWait(const SinkMaker& make, const TestServer&, const std::filesystem::path&) {
  auto sink = MakeChecked(make);
  ASSERT_NE(sink, nullptr);
  sink->Wait(0ms);  // forgets anything signalled while the sink was made
  std::thread waker([&] {
    std::this_thread::sleep_for(100ms);
    sink->Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  sink->Wait(10s);
  const auto took = std::chrono::steady_clock::now() - start;
  waker.join();
  if (TimingChecksEnabled()) {
    EXPECT_LT(took, 2s) << "Wake did not end the Wait";
  }
}

}  // namespace

void LoseTheServerDuringPlayback(const SinkMaker& make) {
  PrivatePulseServer server;
  ASSERT_TRUE(server.Start());
  ScopedEnv pulse_server("PULSE_SERVER", server.server());
  ScopedEnv pulse_sink("PULSE_SINK", server.sink());
  auto sink = MakeChecked(make);
  ASSERT_NE(sink, nullptr);
  const auto bounded = [](const char* what, const auto& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto took = std::chrono::steady_clock::now() - start;
    if (TimingChecksEnabled()) {
      EXPECT_LT(took, 1s) << what << " blocked";
    }
  };

  SinkFeeder feeder(*sink);
  const int rate = feeder.WaitRate(3s);
  ASSERT_GT(rate, 0);
  feeder.Queue(SineFrames(440, 3.0, rate));
  const auto played = std::chrono::steady_clock::now();
  feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); });
  ASSERT_TRUE(feeder.WaitHeard(SinkFrames(0.3, rate), 3s));
  server.Kill();
  const double playedFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count();
  ASSERT_TRUE(feeder.WaitLost(3s)) << "the sink never reported the lost server";

  // What was heard, not what was written: no more than the time it played for.
  const std::int64_t frozen = sink->PlayedFrames();
  EXPECT_GE(frozen, SinkFrames(0.3, rate));
  if (TimingChecksEnabled()) {
    EXPECT_LE(frozen, SinkFrames(playedFor + 0.03, rate))
        << "the count took what the output still held as heard";
  }
  bounded("Pause, EndOfStream and Wait", [&] {
    feeder.Locked([](Sink& s) {
      s.Pause();
      s.EndOfStream();
    });
    sink->Wait(50ms);
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sink->PlayedFrames(), frozen) << "what was heard must stay frozen while the server is gone";
  // Play tries again at once and says so later: the refused connection is a lost output again.
  bounded("Play without a server", [&] { feeder.Locked([](Sink& s) { s.Play(); }); });
  feeder.Drop();
  feeder.Queue(SineFrames(440, 0.3, rate));
  EXPECT_TRUE(feeder.WaitLost(3s)) << "a refused connection was not reported";

  ASSERT_TRUE(server.Start());
  bounded("Play after the restart",
          [&] { feeder.Locked([](Sink& s) { EXPECT_EQ(s.Play(), Result::kSuccess); }); });
  feeder.Drop();
  feeder.Queue(SineFrames(440, 0.3, rate));
  EXPECT_TRUE(feeder.WaitHeard(SinkFrames(0.3, rate), 5s)) << "heard " << sink->PlayedFrames();
}

std::int64_t SinkFrames(double seconds, int rate) { return std::llround(seconds * rate); }

double SinkMs(std::int64_t frames, int rate) { return 1000.0 * static_cast<double>(frames) / rate; }

std::vector<SinkScenario> RealSinkScenarios() {
  using namespace std::placeholders;
  return {
      {"A440For1sIsHeard", std::bind(ToneIsHeardForItsDuration, _1, _2, _3, 440.0, 1.0, 0.0)},
      {"A880For60msTailIsHeard", std::bind(ToneIsHeardForItsDuration, _1, _2, _3, 880.0, 0.06, 0.0)},
      {"A440For300msThenA880AfterRunningDryIsHeard",
       std::bind(ToneIsHeardForItsDuration, _1, _2, _3, 440.0, 0.3, 0.3)},
      {"StartsPausedAndPauseHoldsTheHeardSound", StartsPausedAndPauseHoldsTheHeardSound},
      {"DropDiscardsTheQueueAndRestartsTheCount", DropDiscardsTheQueueAndRestartsTheCount},
      {"WakeEndsAWait", WakeEndsAWait},
  };
}

}  // namespace tunelet::testing
