// Writes a SoundFont 2 file by code: one preset (bank 0, program 0) on one instrument playing one long
// looped 16-bit sine sample at 44.1 kHz, as large as a test asks (a General MIDI soundfont is 6-150 MB).
#pragma once

#include <cstdint>
#include <filesystem>

namespace tunelet::testing {

// `sampleFrames` frames of a 440 Hz sine (2 bytes each); false when the file could not be written.
bool WriteSoundfont(const std::filesystem::path& path, std::int64_t sampleFrames);

}  // namespace tunelet::testing
