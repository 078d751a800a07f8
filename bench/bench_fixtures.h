// Where the benchmarks find their long fixtures: TUNELET_BENCH_FIXTURES names the folder that
// scripts/bench fills (10-minute MP3 and WMA files encoded by the ffmpeg command).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tunelet::bench {

inline std::filesystem::path BenchFixture(const std::string& name) {
  const char* dir = std::getenv("TUNELET_BENCH_FIXTURES");
  return std::filesystem::path(dir && *dir ? dir : "build/bench-fixtures") / name;
}

}  // namespace tunelet::bench
