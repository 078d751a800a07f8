// Opening a 10-minute MP3 with its exact length: the frame scan that the length and seeking rest on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bench_fixtures.h"
#include "media/decoder.h"

namespace {

// The least of the repetitions: on a shared machine the fastest run is the one least disturbed.
double Least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

using tunelet::media::FileKind;
using tunelet::media::Result;

void OpenWithLength(benchmark::State& state, const char* name, FileKind kind) {
  const auto path = tunelet::bench::BenchFixture(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("fixture missing: run scripts/bench");
    return;
  }
  for (auto _ : state) {
    Result error = Result::kSuccess;
    auto decoder = tunelet::media::OpenFfmpegDecoder(path.string(), kind, error);
    if (!decoder) {
      state.SkipWithError("the fixture did not open");
      return;
    }
    benchmark::DoNotOptimize(decoder->LengthFrames());
  }
}

BENCHMARK_CAPTURE(OpenWithLength, mp3_vbr_xing, "10min-vbr.mp3", FileKind::kMpeg)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);
BENCHMARK_CAPTURE(OpenWithLength, mp3_vbr_no_xing, "10min-vbr-no-xing.mp3", FileKind::kMpeg)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);
BENCHMARK_CAPTURE(OpenWithLength, mp3_cbr, "10min-cbr.mp3", FileKind::kMpeg)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);
BENCHMARK_CAPTURE(OpenWithLength, wma, "10min.wma", FileKind::kAsf)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);

}  // namespace

BENCHMARK_MAIN();
