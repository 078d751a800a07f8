#include "media/mp3_frames.h"

#include <algorithm>
#include <cstring>

namespace tunelet::media {
namespace {

// kbps by [MPEG-1 ? 0 : 1][layer - 1][index]
constexpr int kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                     {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int kRates[3] = {44100, 48000, 32000};

// The layer-3 decoder's own delay, which a LAME tag's encoder delay does not include.
constexpr int kDecoderDelay = 529;
// LAME's encoder delay, the same in every version; an untagged layer-3 file is almost always LAME's.
constexpr int kUsualEncoderDelay = 576;
// Where the first frame is looked for after the ID3v2 tags: past that a file is not MPEG audio.
constexpr std::int64_t kFirstFrameSearch = 1 << 20;
constexpr int kMaxId3Tags = 16;
// Bits that stay the same in every frame of one stream: sync, version, layer, sample rate, mono or not.
constexpr std::uint32_t kStreamMask = 0xFFFE0C00;

std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

bool SameStream(std::uint32_t a, std::uint32_t b) {
  return (a & kStreamMask) == (b & kStreamMask) && (((a >> 6) & 3) == 3) == (((b >> 6) & 3) == 3);
}

std::int64_t SkipId3v2(const MediaFile& file) {
  std::int64_t offset = 0;
  for (int i = 0; i < kMaxId3Tags; ++i) {
    std::uint8_t h[10];
    if (file.ReadAt(offset, h, 10) < 10 || std::memcmp(h, "ID3", 3) != 0) break;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) break;  // not a syncsafe size: not a tag
    std::int64_t size = (h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
    offset += 10 + size + ((h[5] & 0x10) ? 10 : 0);  // a footer doubles the header
  }
  return offset;
}

// A frame at `offset` whose successor (if the file goes on) is a frame of the same stream.
bool FrameRunAt(WindowReader& reader, std::int64_t offset, std::int64_t size, std::uint32_t& word,
                MpegFrameHeader& header) {
  std::size_t got = 0;
  const std::uint8_t* p = reader.At(offset, 4, got);
  if (got < 4) return false;
  word = Be32(p);
  if (!ParseMpegFrameHeader(word, header) || offset + header.bytes > size) return false;
  std::int64_t next = offset + header.bytes;
  if (next + 4 > size) return true;
  p = reader.At(next, 4, got);
  if (got < 4) return true;
  std::uint32_t nextWord = Be32(p);
  if (std::memcmp(p, "TAG", 3) == 0 || std::memcmp(p, "APET", 4) == 0 || std::memcmp(p, "LYRI", 4) == 0)
    return true;
  MpegFrameHeader nextHeader;
  return ParseMpegFrameHeader(nextWord, nextHeader) && SameStream(word, nextWord);
}

// The next frame run at or after `from` before `limit`, byte by byte.
bool FindFrameRun(WindowReader& reader, std::int64_t from, std::int64_t limit, std::int64_t size,
                  std::int64_t& offset, std::uint32_t& word, MpegFrameHeader& header,
                  const std::uint32_t* sameAs) {
  for (std::int64_t at = from; at < limit && at + 4 <= size; ++at) {
    std::size_t got = 0;
    const std::uint8_t* p = reader.At(at, 2, got);
    if (got < 2 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) continue;
    if (FrameRunAt(reader, at, size, word, header) && (!sameAs || SameStream(word, *sameAs))) {
      offset = at;
      return true;
    }
  }
  return false;
}

// Reads the Xing/Info tag and its LAME extension from the first frame; true when the frame is a tag,
// not audio. A VBRI tag also marks a frame that holds no audio.
bool ReadInfoFrame(WindowReader& reader, std::int64_t offset, const MpegFrameHeader& header,
                   MpegStream& stream) {
  std::size_t got = 0;
  const std::uint8_t* frame = reader.At(offset, static_cast<std::size_t>(header.bytes), got);
  if (got < static_cast<std::size_t>(header.bytes)) return false;
  const std::uint8_t* end = frame + got;
  if (got >= 4 + 32 + 4 && std::memcmp(frame + 36, "VBRI", 4) == 0) return true;
  const std::uint8_t* p = frame + 4 + header.sideInfoBytes;
  if (p + 8 > end || (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0)) return false;
  std::uint32_t flags = Be32(p + 4);
  p += 8;
  if (flags & 1) {
    if (p + 4 > end) return true;
    stream.taggedFrames = Be32(p);
    p += 4;
  }
  if (flags & 2) p += 4;    // byte count
  if (flags & 4) p += 100;  // table of contents
  if (flags & 8) p += 4;    // quality
  if (header.layer != 3 || p + 24 > end) return true;
  bool known =
      std::memcmp(p, "LAME", 4) == 0 || std::memcmp(p, "Lavf", 4) == 0 || std::memcmp(p, "Lavc", 4) == 0;
  if (known) {
    std::uint32_t delays = (p[21] << 16) | (p[22] << 8) | p[23];
    stream.gapless = true;
    stream.encoderDelay = static_cast<int>(delays >> 12);
    stream.encoderPadding = static_cast<int>(delays & 0xFFF);
  }
  return true;
}

}  // namespace

bool ParseMpegFrameHeader(std::uint32_t word, MpegFrameHeader& header) {
  if ((word & 0xFFE00000) != 0xFFE00000) return false;
  int versionBits = (word >> 19) & 3;
  int layerBits = (word >> 17) & 3;
  int bitrateIndex = (word >> 12) & 15;
  int rateIndex = (word >> 10) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
      (word & 3) == 2)
    return false;
  if (versionBits == 0 && layerBits != 1) return false;  // MPEG-2.5 exists for layer 3 only
  bool mpeg1 = versionBits == 3;
  header.version = mpeg1 ? 10 : versionBits == 2 ? 20 : 25;
  header.layer = 4 - layerBits;
  header.rate = kRates[rateIndex] >> (mpeg1 ? 0 : versionBits == 2 ? 1 : 2);
  bool mono = ((word >> 6) & 3) == 3;
  header.channels = mono ? 1 : 2;
  int padding = (word >> 9) & 1;
  int bitrate = kBitrates[mpeg1 ? 0 : 1][header.layer - 1][bitrateIndex] * 1000;
  if (header.layer == 1) {
    header.samples = 384;
    header.bytes = (12 * bitrate / header.rate + padding) * 4;
  } else if (header.layer == 2 || mpeg1) {
    header.samples = 1152;
    header.bytes = 144 * bitrate / header.rate + padding;
  } else {
    header.samples = 576;
    header.bytes = 72 * bitrate / header.rate + padding;
  }
  header.sideInfoBytes = header.layer != 3 ? 0 : mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return header.bytes > 4;
}

std::int64_t MpegStream::SkipSamples() const {
  if (first.layer != 3) return 0;
  return (gapless ? encoderDelay : kUsualEncoderDelay) + kDecoderDelay;
}

std::int64_t MpegStream::LengthFrames() const {
  std::int64_t decoded = static_cast<std::int64_t>(offsets.size()) * first.samples;
  std::int64_t length = decoded - SkipSamples();
  // The padding is at the end only when the end is there: a cut file plays to where it stops.
  if (gapless && taggedFrames == static_cast<std::int64_t>(offsets.size()))
    length = std::min(length, decoded - encoderDelay - encoderPadding);
  return std::max<std::int64_t>(length, 0);
}

Result ScanMpegStream(const MediaFile& file, MpegStream& stream) {
  stream = MpegStream{};
  const std::int64_t size = file.Size();
  WindowReader reader(file);
  std::int64_t start = SkipId3v2(file);
  std::int64_t offset = 0;
  std::uint32_t word = 0;
  MpegFrameHeader header;
  if (!FindFrameRun(reader, start, start + kFirstFrameSearch, size, offset, word, header, nullptr))
    return Result::kCorruptFile;
  stream.first = header;
  const std::uint32_t streamWord = word;
  if (ReadInfoFrame(reader, offset, header, stream)) {
    offset += header.bytes;
  }
  // Every step moves forward by at least one byte, so the scan ends by the end of the file.
  while (offset + 4 <= size) {
    std::size_t got = 0;
    const std::uint8_t* p = reader.At(offset, 4, got);
    if (got < 4) break;
    word = Be32(p);
    if (!(ParseMpegFrameHeader(word, header) && SameStream(word, streamWord))) {
      std::int64_t found = 0;
      if (!FindFrameRun(reader, offset + 1, size, size, found, word, header, &streamWord)) break;
      offset = found;
    }
    if (offset + header.bytes > size) break;  // a cut last frame does not decode
    stream.offsets.push_back(offset);
    stream.sizes.push_back(static_cast<std::uint16_t>(header.bytes));
    offset += header.bytes;
  }
  if (stream.offsets.empty()) return Result::kCorruptFile;
  return Result::kSuccess;
}

}  // namespace tunelet::media
