#include "support/decoded_length.h"

#include <string>
#include <system_error>

#include "support/ffmpeg_fixtures.h"

namespace tunelet::testing {

double FfmpegDecodedMilliseconds(const std::filesystem::path& path) {
  // Mono 16-bit at one rate, so that the byte count alone gives the time.
  constexpr int kRate = 44100;
  const std::filesystem::path raw = path.string() + ".decoded.raw";
  if (!RunFfmpeg({"-i", path.string(), "-vn", "-ac", "1", "-ar", std::to_string(kRate), "-f", "s16le",
                  raw.string()}))
    return -1;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(raw, error);
  std::filesystem::remove(raw, error);
  return 1000.0 * static_cast<double>(bytes / 2) / kRate;
}

}  // namespace tunelet::testing
