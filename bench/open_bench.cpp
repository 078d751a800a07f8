// Opening a 10-minute MP3 with its exact length: the frame scan that the length and seeking rest on.
// And opening a 3-hour MP3 as the device does, from a cold page cache: the bytes read and the time taken;
// and a seek far into it read at 10 MB/s (a NAS over Wi-Fi), until its first sound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_fixtures.h"
#include "media/decoder.h"
#include "media/media_file.h"
#include "media/probe.h"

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

struct IoCounters {
  double rchar = 0;      // bytes the process asked read calls for
  double readBytes = 0;  // bytes fetched from the disk for it
};

IoCounters ReadIo() {
  IoCounters io;
  std::ifstream in("/proc/self/io");
  std::string key;
  double value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") io.rchar = value;
    if (key == "read_bytes:") io.readBytes = value;
  }
  return io;
}

// Drops the file from the page cache, so that an open that reads the whole file waits for the disk.
void Evict(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// With `seekNearEnd`, the open is followed by a seek to a minute before the end and one block read, as a
// click near the end of the bar right after opening: where the file's tag gave the length, that seek
// is what indexes the frames.
void OpenLongFromDisk(benchmark::State& state, const char* name, bool seekNearEnd) {
  const auto path = tunelet::bench::BenchFixture(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("fixture missing: run scripts/bench section_long_open");
    return;
  }
  double rchar = 0;
  double readBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Evict(path);
    const IoCounters before = ReadIo();
    state.ResumeTiming();
    Result error = Result::kSuccess;
    auto decoder = tunelet::media::OpenDecoder(path.string(), error);
    if (decoder && seekNearEnd) {
      std::vector<float> block(4096 * static_cast<std::size_t>(decoder->Channels()));
      decoder->Seek(decoder->LengthFrames() - 60 * decoder->SampleRate());
      benchmark::DoNotOptimize(decoder->Read(block.data(), 4096));
    }
    state.PauseTiming();
    const IoCounters after = ReadIo();
    rchar += after.rchar - before.rchar;
    readBytes += after.readBytes - before.readBytes;
    if (!decoder) {
      state.SkipWithError("the fixture did not open");
      return;
    }
    benchmark::DoNotOptimize(decoder->LengthFrames());
    decoder.reset();
    state.ResumeTiming();
  }
  state.counters["read_MB"] = benchmark::Counter(rchar / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["disk_MB"] = benchmark::Counter(readBytes / 1e6, benchmark::Counter::kAvgIterations);
}

// Each repetition one open from a cold cache, timed by the clock: the time waiting for the disk counts.
void OneColdOpen(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->ComputeStatistics("min", Least);
}

BENCHMARK_CAPTURE(OpenLongFromDisk, mp3_3h_xing, "3h-xing.mp3", false)->Apply(OneColdOpen);
BENCHMARK_CAPTURE(OpenLongFromDisk, mp3_3h_info, "3h-info.mp3", false)->Apply(OneColdOpen);
BENCHMARK_CAPTURE(OpenLongFromDisk, mp3_3h_none, "3h-none.mp3", false)->Apply(OneColdOpen);
BENCHMARK_CAPTURE(OpenLongFromDisk, mp3_3h_xing_seek_near_end, "3h-xing.mp3", true)->Apply(OneColdOpen);
BENCHMARK_CAPTURE(OpenLongFromDisk, mp3_3h_none_seek_near_end, "3h-none.mp3", true)->Apply(OneColdOpen);

// Storage that gives 10 MB/s: each read waits as long as its bytes take at that rate.
class TenMegabytesPerSecond : public tunelet::media::MediaFile {
 protected:
  std::size_t ReadSome(std::int64_t offset, void* out, std::size_t bytes, bool& failed) const override {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(bytes) / 10));
    return MediaFile::ReadSome(offset, out, bytes, failed);
  }
};

// Opening through that storage as the device does (its playback thread starts the decoder's background
// work), then a seek to a minute before the end and the first block of sound.
void FarSeekOnSlowStorage(benchmark::State& state, const char* name) {
  const auto path = tunelet::bench::BenchFixture(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("fixture missing: run scripts/bench section_long_open");
    return;
  }
  auto slowly = [](const std::string& file, FileKind kind,
                   Result& error) -> std::unique_ptr<tunelet::media::Decoder> {
    auto slow = std::make_unique<TenMegabytesPerSecond>();
    if ((error = slow->Open(file)) != Result::kSuccess) return nullptr;
    return tunelet::media::OpenFfmpegDecoder(std::move(slow), kind, error);
  };
  for (auto _ : state) {
    Result error = Result::kSuccess;
    auto decoder = tunelet::media::OpenDecoder(path.string(), error, slowly);
    if (!decoder) {
      state.SkipWithError("the fixture did not open");
      return;
    }
    decoder->StartBackground();
    std::vector<float> block(4096 * static_cast<std::size_t>(decoder->Channels()));
    decoder->Seek(decoder->LengthFrames() - 60 * decoder->SampleRate());
    benchmark::DoNotOptimize(decoder->Read(block.data(), 4096));
    state.PauseTiming();
    decoder.reset();
    state.ResumeTiming();
  }
}

BENCHMARK_CAPTURE(FarSeekOnSlowStorage, mp3_3h_xing, "3h-xing.mp3")->Apply(OneColdOpen);
BENCHMARK_CAPTURE(FarSeekOnSlowStorage, mp3_3h_info, "3h-info.mp3")->Apply(OneColdOpen);

}  // namespace

BENCHMARK_MAIN();
