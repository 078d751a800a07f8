// MPEG audio frame headers, the Xing/Info, VBRI and LAME tags, and a scan that finds every frame of a
// file without decoding, for the exact length and for seeking to a frame.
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
  int bitrate = 0;  // kbit/s
};

// False for anything that is not a valid header (free-format bitrate included).
bool ParseMpegFrameHeader(std::uint32_t word, MpegFrameHeader& header);

struct MpegStream {
  MpegFrameHeader first;  // the first frame's header
  // The audio frames found so far, in order: frame i starts at `offsets[i]` and is `sizes[i]` bytes long.
  std::vector<std::int64_t> offsets;
  std::vector<std::uint16_t> sizes;
  bool gapless = false;  // a LAME tag gave the encoder delay and padding
  int encoderDelay = 0;
  int encoderPadding = 0;
  std::int64_t taggedFrames = 0;  // frames the Xing/Info or VBRI tag says the file has, 0 without one
  // The length is the tag's: the file agreed with it, so only the start was read and the index grows
  // by ExtendMpegIndex. Otherwise the whole file was scanned at open.
  bool lengthFromTag = false;

  // Where ExtendMpegIndex goes on: the next byte to look at, the end of the file when opened, the header
  // bits every frame of the stream shares, and whether the scan has reached the end.
  std::int64_t scanAt = 0;
  std::int64_t fileSize = 0;
  std::uint32_t streamWord = 0;
  bool indexed = false;

  // Decoded samples to drop at the start, and the frames of audio that remain after trimming.
  std::int64_t SkipSamples() const;
  std::int64_t LengthFrames() const;
};

// Reads the start of the file and, when its Xing/Info or VBRI tag agrees with the file, takes the length
// from the tag and indexes no frame yet; otherwise scans every frame as ScanMpegStream does.
// kCorruptFile when no run of valid frames is found near the start.
Result OpenMpegStream(const MediaFile& file, MpegStream& stream);

// Scans every frame of the file, whatever its tag says. kCorruptFile as OpenMpegStream.
Result ScanMpegStream(const MediaFile& file, MpegStream& stream);

// Scans on from where the index ends until it holds `frames` frames; false when the file ends first.
// The frames found are those a whole scan finds, in the same order. `reader` reads `stream`'s file.
bool ExtendMpegIndex(WindowReader& reader, MpegStream& stream, std::size_t frames);

}  // namespace tunelet::media
