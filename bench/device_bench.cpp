// The device's command round trips: a position query while the alias plays (the player asks ten times
// a second), and opening a 10-minute MP3 through the device with its length and closing it again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_fixtures.h"
#include "media/device.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

using tunelet::media::Device;
using tunelet::media::Result;

std::unique_ptr<tunelet::media::Sink> NullSink(const std::string&, int rate, Result&) {
  return tunelet::media::MakeNullSink(rate);
}

void PositionQueryWhilePlaying(benchmark::State& state) {
  tunelet::testing::TempDir dir;
  tunelet::testing::WavFixture tone;
  tone.frames = 44100 * 60;
  tunelet::testing::WriteWav(dir / "tone.wav", tone);
  Device device(NullSink);
  if (device.Send("open \"" + (dir / "tone.wav").string() + "\" alias MIDIFILE", nullptr, 0) !=
          Result::kSuccess ||
      device.Send("play MIDIFILE", nullptr, 0) != Result::kSuccess) {
    state.SkipWithError("the tone did not play");
    return;
  }
  for (auto _ : state) {
    char reply[16] = {};
    benchmark::DoNotOptimize(device.Send("status MIDIFILE position", reply, sizeof reply));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(PositionQueryWhilePlaying)->Unit(benchmark::kMicrosecond);

void OpenLengthClose(benchmark::State& state, const char* name) {
  const auto path = tunelet::bench::BenchFixture(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("fixture missing: run scripts/bench");
    return;
  }
  Device device(NullSink);
  const std::string open = "open \"" + path.string() + "\" alias MIDIFILE";
  for (auto _ : state) {
    char reply[16] = {};
    if (device.Send(open, nullptr, 0) != Result::kSuccess ||
        device.Send("status MIDIFILE length", reply, sizeof reply) != Result::kSuccess) {
      state.SkipWithError("the fixture did not open");
      return;
    }
    device.Send("close MIDIFILE", nullptr, 0);
  }
}
BENCHMARK_CAPTURE(OpenLengthClose, mp3_vbr_no_xing, "10min-vbr-no-xing.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenLengthClose, mp3_cbr, "10min-cbr.mp3")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
