// What tests read from a decoder or count of the process, shared by the engine's test programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "media/decoder.h"

namespace tunelet::testing {

// More than any fixture holds: a decoder that never ends fails its checks instead of hanging.
inline constexpr std::int64_t kReadBound = 10'000'000;

// Every frame the decoder gives from where it stands, interleaved, up to `limit` frames.
inline std::vector<float> ReadAll(media::Decoder& decoder, std::int64_t limit = kReadBound) {
  std::vector<float> all;
  std::vector<float> block(4096 * static_cast<std::size_t>(decoder.Channels()));
  for (std::int64_t frames = 0; frames < limit;) {
    const std::size_t got = decoder.Read(block.data(), 4096);
    if (got == 0) break;
    all.insert(all.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(got) * decoder.Channels());
    frames += static_cast<std::int64_t>(got);
  }
  return all;
}

// The threads of this process now.
inline int ThreadCount() {
  int count = 0;
  std::error_code ignored;
  for (std::filesystem::directory_iterator task("/proc/self/task", ignored), end; task != end;
       task.increment(ignored))
    ++count;
  return count;
}

}  // namespace tunelet::testing
