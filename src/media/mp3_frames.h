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

// The largest frame a valid header describes: layer 2 at 384 kbit/s and 32 kHz, with padding.
constexpr int kLargestMpegFrame = 1729;
// Frames in a row, each where the one before ends, that show where an MPEG audio stream is.
constexpr int kMpegRunFrames = 4;

// Whether `bytes` begins a run of `frames` frames of one layer, version, rate and channel mode, each
// header where the frame before ends, or of every frame up to the end of the file when fewer fit (its end
// tags or a cut last frame count as the end). `available` bytes are at hand and `toEnd` are left in the
// file, so a run that goes past what is at hand while the file goes on is no proof. `word` gets the first
// header.
bool MpegFrameRunAt(const std::uint8_t* bytes, std::size_t available, std::int64_t toEnd, int frames,
                    std::uint32_t& word);

// Where the ID3v2 tags at the start of the file end, as their sizes say: 0 without one.
std::int64_t Id3v2TagsEnd(const MediaFile& file);

// A stretch of frames of one kind (version, rate, mono or not). Joined recordings change kind where one
// ends and the next begins; each part decodes at its own rate and is converted to the first part's.
struct MpegPart {
  MpegFrameHeader header;      // its first frame's
  std::uint32_t word = 0;      // its first frame's header: the bits every frame of the part shares
  std::size_t firstFrame = 0;  // the index of its first frame in the stream's offsets
  // Where its sound starts in the first part's frames (at the first part's rate), counted from the
  // stream's first decoded sample; set when the part before it has ended.
  std::int64_t start = 0;

  // Whether its sound needs converting to the first part's rate and channels.
  bool Converted(const MpegPart& first) const {
    return header.rate != first.header.rate || header.channels != first.header.channels;
  }
};

struct MpegStream {
  MpegFrameHeader first;  // the first frame's header
  // The audio frames found so far, in order: frame i starts at `offsets[i]` and is `sizes[i]` bytes long.
  std::vector<std::int64_t> offsets;
  std::vector<std::uint16_t> sizes;
  // The parts found so far, in order; never empty once opened. Only a whole scan finds more than one.
  std::vector<MpegPart> parts;
  bool gapless = false;  // a LAME tag gave the encoder delay and padding
  int encoderDelay = 0;
  int encoderPadding = 0;
  std::int64_t taggedFrames = 0;  // frames the Xing/Info or VBRI tag says the file has, 0 without one
  // Where a seek past the index guesses its frame: the tag's frame, the audio frames' bytes behind it,
  // and a Xing tag's table of contents (100 entries, each percent of the length as 256ths of `tocBytes`
  // from the tag's frame; empty without one).
  std::int64_t tagOffset = 0;
  std::int64_t audioStart = 0;
  std::int64_t audioEnd = 0;
  std::vector<std::uint8_t> toc;
  std::int64_t tocBytes = 0;
  // The length is the tag's: the file agreed with it, so only the start was read and the index grows
  // by ExtendMpegIndex. Otherwise the whole file was scanned at open.
  bool lengthFromTag = false;

  // Where ExtendMpegIndex goes on: the next byte to look at, the end of the file when opened, and whether
  // the scan has reached the end.
  std::int64_t scanAt = 0;
  std::int64_t fileSize = 0;
  bool indexed = false;

  // Decoded samples to drop at the start, and the frames of audio that remain after trimming, at the
  // first part's rate.
  std::int64_t SkipSamples() const;
  std::int64_t LengthFrames() const;

  // The part that holds frame `frame` of the index.
  std::size_t PartOf(std::size_t frame) const;
  // The frames of part `part` found so far, and their sound in frames at the first part's rate.
  std::size_t PartFrames(std::size_t part) const;
  std::int64_t PartLength(std::size_t part) const;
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

// For a seek past the index of a stream whose length came from its tag: makes `ahead` a stream of its own
// that starts at the first frame at or after where the tag places frame `frame` (from its table of
// contents, else from the mean frame size, which is the exact size of a constant-bitrate file's frames),
// and sets `first` to that frame's estimated index. ExtendMpegIndex reads on through `ahead`. False when
// no frame is found there.
bool StartScanNear(WindowReader& reader, const MpegStream& stream, std::int64_t frame, MpegStream& ahead,
                   std::int64_t& first);

}  // namespace tunelet::media
