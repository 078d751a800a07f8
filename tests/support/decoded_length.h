// What the `ffmpeg` command decodes of a file, as the yardstick for the lengths the device answers.
#pragma once

#include <filesystem>

namespace tunelet::testing {

// Milliseconds of audio `ffmpeg` decodes from `path` (its default audio stream); -1 when it fails.
double FfmpegDecodedMilliseconds(const std::filesystem::path& path);

}  // namespace tunelet::testing
