// Decoding a whole 10-minute file to the sink format (44.1 kHz stereo float), as fast as it goes:
// the decoder and the device's resampler, nothing else.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bench_fixtures.h"
#include "media/decoder.h"
#include "media/resampler.h"

namespace {

// The least of the repetitions: on a shared machine the fastest run is the one least disturbed.
double Least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

using tunelet::media::FileKind;
using tunelet::media::Result;

constexpr std::size_t kBlockFrames = 4096;

// `sinkRate`: the output's own; at the file's rate the samples are only copied.
void DecodeToSinkFormat(benchmark::State& state, const char* name, FileKind kind, int sinkRate) {
  const auto path = tunelet::bench::BenchFixture(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("fixture missing: run scripts/bench");
    return;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    Result error = Result::kSuccess;
    auto decoder = tunelet::media::OpenFfmpegDecoder(path.string(), kind, error);
    auto resampler =
        decoder ? tunelet::media::Resampler::Make(decoder->SampleRate(), decoder->Channels(), sinkRate)
                : nullptr;
    if (!resampler) {
      state.SkipWithError("the fixture did not open");
      return;
    }
    std::vector<float> in(kBlockFrames * static_cast<std::size_t>(decoder->Channels()));
    std::vector<float> out;
    out.reserve(kBlockFrames * 4);
    while (std::size_t got = decoder->Read(in.data(), kBlockFrames)) {
      out.clear();
      resampler->Convert(in.data(), got, out);
      benchmark::DoNotOptimize(out.data());
      frames += static_cast<std::int64_t>(got);
    }
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(DecodeToSinkFormat, mp3, "10min-vbr.mp3", FileKind::kMpeg, 44100)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);
BENCHMARK_CAPTURE(DecodeToSinkFormat, mp3_to_48k, "10min-vbr.mp3", FileKind::kMpeg, 48000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);
BENCHMARK_CAPTURE(DecodeToSinkFormat, wma, "10min.wma", FileKind::kAsf, 44100)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);

}  // namespace

BENCHMARK_MAIN();
