// The layout of a RIFF/WAVE file: its sample format and where its sample data lies.
#pragma once

#include <cstdint>

#include "media/media_file.h"

namespace tunelet::media {

enum class WavEncoding {
  kPcm,    // integer PCM; 8-bit is unsigned, wider is signed little-endian
  kFloat,  // IEEE float, 32 or 64 bits
  kOther,  // compressed or companded (ADPCM, mu-law, MP3 in WAV, ...): left to a codec
};

struct WavLayout {
  WavEncoding encoding = WavEncoding::kOther;
  int formatTag = 0;  // the tag, or the sub-format's tag for WAVE_FORMAT_EXTENSIBLE
  int channels = 0;
  int rate = 0;
  int bytesPerSample = 0;  // container width of one sample of one channel
  int blockAlign = 0;      // bytes per frame
  std::int64_t dataOffset = 0;
  std::int64_t dataBytes = 0;  // what the file holds of the data chunk, never more than its end
  bool cut = false;            // the data chunk claims more than the file holds
  std::int64_t Frames() const { return blockAlign > 0 ? dataBytes / blockAlign : 0; }
};

// Reads the chunk list of the RIFF/WAVE file that starts `start` bytes into `file` (behind ID3v2 tags);
// offsets are the file's. kUnsupportedFormat when it is not RIFF/WAVE, kCorruptFile when the fmt or data
// chunk is missing or says something impossible.
Result ReadWavLayout(const MediaFile& file, WavLayout& layout, std::int64_t start = 0);

}  // namespace tunelet::media
