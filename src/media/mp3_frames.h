// MPEG audio frame headers, the Xing/Info and LAME tags, and a scan that finds every frame of a file
// without decoding, for the exact length and for seeking to a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "media/media_file.h"

namespace tunelet::media {

struct MpegFrameHeader {
  int version = 0;  // 10 = MPEG-1, 20 = MPEG-2, 25 = MPEG-2.5
  int layer = 0;    // 1..3
  int rate = 0;
  int channels = 0;
  int bytes = 0;    // the whole frame, header included
  int samples = 0;  // per channel
  int sideInfoBytes = 0;
};

// False for anything that is not a valid header (free-format bitrate included).
bool ParseMpegFrameHeader(std::uint32_t word, MpegFrameHeader& header);

struct MpegStream {
  MpegFrameHeader first;  // the first audio frame's header
  std::vector<std::int64_t>
      offsets;  // every audio frame, in order; frame i ends where i+1 starts or at `ends[i]`
  std::vector<std::uint16_t> sizes;
  bool gapless = false;  // a LAME tag gave the encoder delay and padding
  int encoderDelay = 0;
  int encoderPadding = 0;
  std::int64_t taggedFrames = 0;  // frames the Xing/Info tag says the file has, 0 without one

  // Decoded samples to drop at the start, and the frames of audio that remain after trimming.
  std::int64_t SkipSamples() const;
  std::int64_t LengthFrames() const;
};

// kCorruptFile when no run of valid frames is found near the start.
Result ScanMpegStream(const MediaFile& file, MpegStream& stream);

}  // namespace tunelet::media
