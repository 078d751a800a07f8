#include "media/mp3_frames.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "media/byte_order.h"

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
// Where it is looked for behind a tag whose size leads to no frame: from the end of the tag's header.
constexpr std::int64_t kId3HeaderBytes = 10;
constexpr std::int64_t kMisSizedTagSearch = 64 * 1024;
constexpr int kMaxId3Tags = 16;
// Opening reads the start of the file through a window this large; a whole scan through a larger one.
constexpr std::size_t kOpenWindow = 64 * 1024;
// A damaged stretch ends where two frames of the stream follow each other, as the scan has always read it.
constexpr int kResyncFrames = 2;
// The frames a tag's mean frame size is checked against, near each of three places in the audio.
constexpr int kSampleFrames = 8;
// Bits that stay the same in every frame of one stream: sync, version, layer, sample rate, mono or not.
constexpr std::uint32_t kStreamMask = 0xFFFE0C00;

// The end of a file holds an ID3v1 tag and an APE tag (its footer last) in at most this many bytes.
constexpr std::int64_t kTailBytes = 256;
// Bits of a header that give the bitrate and the padding byte.
constexpr std::uint32_t kBitrateMask = 0xF000;
constexpr std::uint32_t kPaddingBit = 0x200;

bool SameStream(std::uint32_t a, std::uint32_t b) {
  return (a & kStreamMask) == (b & kStreamMask) && (((a >> 6) & 3) == 3) == (((b >> 6) & 3) == 3);
}

bool SameLayer(std::uint32_t a, std::uint32_t b) { return ((a >> 17) & 3) == ((b >> 17) & 3); }

bool EndTagAt(const std::uint8_t* p) {
  return std::memcmp(p, "TAG", 3) == 0 || std::memcmp(p, "APET", 4) == 0 || std::memcmp(p, "LYRI", 4) == 0;
}

struct FrameRun {
  int frames = 0;  // 0 when there is no run
  std::int64_t bytes = 0;
};

// The run of up to `frames` frames at `bytes`, as MpegFrameRunAt describes it.
FrameRun RunAt(const std::uint8_t* bytes, std::size_t available, std::int64_t toEnd, int frames,
               std::uint32_t& word) {
  const std::int64_t have = std::min(static_cast<std::int64_t>(available), toEnd);
  FrameRun run;
  while (run.frames < frames) {
    const std::int64_t at = run.bytes;
    const bool someFound = run.frames > 0;
    if (at + 4 > toEnd) return run.frames > 0 ? run : FrameRun{};  // the file ends behind the last frame
    if (at + 4 > have) return {};                                  // it goes on past what is at hand
    const std::uint32_t next = Be32(bytes + at);
    if (someFound && EndTagAt(bytes + at)) return run;
    MpegFrameHeader header;
    if (!ParseMpegFrameHeader(next, header) || (someFound && !SameStream(next, word))) return {};
    if (!someFound) word = next;
    if (at + header.bytes > toEnd) return someFound ? run : FrameRun{};  // a cut last frame
    run.bytes += header.bytes;
    ++run.frames;
  }
  return run;
}

// RunAt on the file at `offset`.
FrameRun RunInFile(WindowReader& reader, std::int64_t offset, std::int64_t size, int frames,
                   std::uint32_t& word) {
  const std::int64_t want =
      std::min<std::int64_t>(std::int64_t{frames} * kLargestMpegFrame + 4, size - offset);
  if (want < 4) return {};
  std::size_t got = 0;
  const std::uint8_t* p = reader.At(offset, static_cast<std::size_t>(want), got);
  return RunAt(p, got, size - offset, frames, word);
}

// The first offset in [from, limit) that can start a header and where `isRun(offset)` holds.
template <typename IsRun>
bool FindFrameRun(WindowReader& reader, std::int64_t from, std::int64_t limit, std::int64_t size,
                  std::int64_t& offset, IsRun isRun) {
  for (std::int64_t at = from; at < limit && at + 4 <= size; ++at) {
    std::size_t got = 0;
    const std::uint8_t* p = reader.At(at, 2, got);
    if (got < 2 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) continue;
    if (isRun(at)) {
      offset = at;
      return true;
    }
  }
  return false;
}

enum class TagKind { kNone, kXing, kInfo, kVbri };

struct InfoTag {
  TagKind kind = TagKind::kNone;
  std::int64_t bytes = 0;  // the byte count it gives, 0 without one
};

// Reads the Xing/Info or VBRI tag, and the LAME extension of a Xing/Info tag, from the first frame; a
// frame with a tag holds no audio. The frame count goes into `stream`.
InfoTag ReadInfoFrame(WindowReader& reader, std::int64_t offset, const MpegFrameHeader& header,
                      MpegStream& stream) {
  InfoTag tag;
  std::size_t got = 0;
  const std::uint8_t* frame = reader.At(offset, static_cast<std::size_t>(header.bytes), got);
  if (got < static_cast<std::size_t>(header.bytes)) return tag;
  const std::uint8_t* end = frame + got;
  if (got >= 4 + 32 + 4 && std::memcmp(frame + 36, "VBRI", 4) == 0) {
    tag.kind = TagKind::kVbri;
    const std::uint8_t* p = frame + 36 + 4;  // version, delay and quality (2 bytes each), bytes, frames
    if (p + 14 <= end) {
      tag.bytes = Be32(p + 6);
      stream.taggedFrames = Be32(p + 10);
    }
    return tag;
  }
  const std::uint8_t* p = frame + 4 + header.sideInfoBytes;
  if (p + 8 > end || (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0)) return tag;
  tag.kind = std::memcmp(p, "Info", 4) == 0 ? TagKind::kInfo : TagKind::kXing;
  std::uint32_t flags = Be32(p + 4);
  p += 8;
  if (flags & 1) {
    if (p + 4 > end) return tag;
    stream.taggedFrames = Be32(p);
    p += 4;
  }
  if (flags & 2) {
    if (p + 4 > end) return tag;
    tag.bytes = Be32(p);
    p += 4;
  }
  if (flags & 4) {
    if (p + 100 > end) return tag;
    // An Info tag's frames are all of one size, which places a frame more closely than 256ths do.
    if (tag.kind == TagKind::kXing) stream.toc.assign(p, p + 100);
    p += 100;
  }
  if (flags & 8) p += 4;  // quality
  if (header.layer != 3 || p + 24 > end) return tag;
  bool known =
      std::memcmp(p, "LAME", 4) == 0 || std::memcmp(p, "Lavf", 4) == 0 || std::memcmp(p, "Lavc", 4) == 0;
  if (known) {
    std::uint32_t delays = (p[21] << 16) | (p[22] << 8) | p[23];
    stream.gapless = true;
    stream.encoderDelay = static_cast<int>(delays >> 12);
    stream.encoderPadding = static_cast<int>(delays & 0xFFF);
  }
  return tag;
}

// Where the audio ends: the file's end less an ID3v1 tag and an APE tag in front of it.
std::int64_t AudioEnd(const MediaFile& file, std::int64_t start) {
  std::uint8_t tail[kTailBytes];
  const std::int64_t from = std::max(start, file.Size() - kTailBytes);
  const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(file.Size() - from, 0, kTailBytes));
  std::int64_t end = from + static_cast<std::int64_t>(file.ReadAt(from, tail, want));
  auto at = [&](std::int64_t offset) { return tail + (offset - from); };
  if (end - 128 >= from && std::memcmp(at(end - 128), "TAG", 3) == 0) end -= 128;
  if (end - 32 >= from && std::memcmp(at(end - 32), "APETAGEX", 8) == 0) {
    // The size counts the items and the footer; a header in front of them is flagged in bit 31.
    const std::int64_t bytes = Le32(at(end - 32) + 12) + ((Le32(at(end - 32) + 20) & 0x80000000u) ? 32 : 0);
    if (bytes <= end - start) end -= bytes;
  }
  return end;
}

// The bytes of a frame of the stream of `word` at its lowest bitrate unpadded, or its highest padded.
int FrameBytesAt(std::uint32_t word, bool largest) {
  MpegFrameHeader header;
  word &= ~(kBitrateMask | kPaddingBit);
  word |= largest ? (14u << 12) | kPaddingBit : 1u << 12;
  return ParseMpegFrameHeader(word, header) ? header.bytes : 0;
}

// Whether there are frames of the stream's kind near a quarter, the half and three quarters of the audio,
// on average as large as the tag's counts make them, to within a quarter: a frame count that is wrong
// while the byte count is right shows here, wherever the frames vary. Reads at most kSampleFrames + 1 frames
// of the tag's mean size and a quarter more at each place: frames larger than that do not agree anyway.
bool MeanFrameSizeAgrees(const MediaFile& file, std::int64_t firstAudio, std::int64_t audioEnd,
                         std::int64_t tagMean, std::uint32_t streamWord) {
  const std::int64_t reach = std::min<std::int64_t>(kLargestMpegFrame, tagMean * 5 / 4 + 1);
  std::vector<std::uint8_t> near(static_cast<std::size_t>((kSampleFrames + 1) * reach + 4));
  std::int64_t bytes = 0;
  std::int64_t frames = 0;
  for (int quarter = 1; quarter <= 3; ++quarter) {
    const std::int64_t at = firstAudio + (audioEnd - firstAudio) * quarter / 4;
    const std::size_t got = file.ReadAside(at, near.data(), near.size());
    FrameRun run;
    for (std::size_t i = 0; i < static_cast<std::size_t>(reach) && i + 4 <= got && run.frames == 0; ++i) {
      std::uint32_t word = 0;
      run =
          RunAt(near.data() + i, got - i, audioEnd - at - static_cast<std::int64_t>(i), kSampleFrames, word);
      if (!SameStream(word, streamWord)) run = {};
    }
    // No frames of the first kind there: damage, or a joined file whose tag counts all its parts.
    if (run.frames == 0) return false;
    bytes += run.bytes;
    frames += run.frames;
  }
  const std::int64_t found = bytes / frames;
  return std::max(tagMean - found, found - tagMean) * 4 <= found;
}

// Whether the tag's frame count fits the file, judged from a few small reads: a byte count that is the
// audio's to within a frame, an average frame size that a frame of this stream can have and that the
// frames at three places have, and for an Info (constant bitrate) tag a frame header where the last frame
// must start, whose frame ends the audio.
bool TagAgreesWithFile(const MediaFile& file, WindowReader& reader, std::int64_t tagOffset,
                       const InfoTag& tag, const MpegStream& stream) {
  const std::int64_t frames = stream.taggedFrames;
  if (tag.kind == TagKind::kNone || frames <= 0) return false;
  const std::uint32_t streamWord = stream.parts.front().word;
  const std::int64_t audioEnd = stream.audioEnd;
  const std::int64_t audioBytes = audioEnd - tagOffset;
  const std::int64_t smallest = FrameBytesAt(streamWord, false);
  const std::int64_t largest = FrameBytesAt(streamWord, true);
  if (tag.bytes > 0 && std::max(tag.bytes - audioBytes, audioBytes - tag.bytes) > largest) return false;
  if (audioBytes < frames * smallest || audioBytes > frames * largest) return false;
  const std::int64_t firstAudio = tagOffset + stream.first.bytes;
  if (!MeanFrameSizeAgrees(file, firstAudio, audioEnd, audioBytes / frames, streamWord)) return false;
  if (tag.kind != TagKind::kInfo) return true;

  std::size_t got = 0;
  const std::uint8_t* p = reader.At(firstAudio, 4, got);
  MpegFrameHeader audio;
  if (got < 4 || !ParseMpegFrameHeader(Be32(p), audio) || !SameStream(Be32(p), streamWord)) return false;
  // Frame k starts k times the exact frame size after the first, give or take the padding bytes: a byte
  // or two in one encoding, some more where encodings were joined. A quarter frame either way cannot
  // reach the frame before or after.
  const std::int64_t last = firstAudio + (frames - 1) * audio.samples * audio.bitrate * 125 / audio.rate;
  const std::int64_t slack = audio.bytes / 4;
  std::uint8_t around[2 * kLargestMpegFrame / 4 + 4];
  const std::size_t read = file.ReadAt(last - slack, around, static_cast<std::size_t>(2 * slack + 4));
  for (std::size_t i = 0; i + 4 <= read; ++i) {
    MpegFrameHeader header;
    const std::uint32_t word = Be32(around + i);
    if (ParseMpegFrameHeader(word, header) && SameStream(word, streamWord) &&
        header.bitrate == audio.bitrate &&
        last - slack + static_cast<std::int64_t>(i) + header.bytes >= audioEnd)
      return true;
  }
  return false;
}

// The first run of frames behind the ID3v2 tags. A tag whose size leads to no run (past the end of the
// file, or past all the audio) is not trusted: the frames are looked for from the end of its header.
bool FindFirstRun(const MediaFile& file, WindowReader& reader, std::int64_t& offset) {
  const std::int64_t size = file.Size();
  const std::int64_t tagsEnd = Id3v2TagsEnd(file);
  auto isRun = [&](std::int64_t at) {
    std::uint32_t word = 0;
    return RunInFile(reader, at, size, kMpegRunFrames, word).frames > 0;
  };
  if (FindFrameRun(reader, tagsEnd, tagsEnd + kFirstFrameSearch, size, offset, isRun)) return true;
  // What lies from the tag's end on has been searched already.
  const std::int64_t limit = std::min(kId3HeaderBytes + kMisSizedTagSearch, tagsEnd);
  return tagsEnd > 0 && FindFrameRun(reader, kId3HeaderBytes, limit, size, offset, isRun);
}

// Finds the first run of frames and reads the first frame's tag; `trustTag` lets a tag that agrees with
// the file give the length, so that only a few small stretches of the file are read.
Result OpenStream(const MediaFile& file, MpegStream& stream, bool trustTag) {
  stream = MpegStream{};
  stream.fileSize = file.Size();
  WindowReader reader(file, kOpenWindow);
  std::int64_t offset = 0;
  if (!FindFirstRun(file, reader, offset)) return Result::kCorruptFile;
  std::size_t got = 0;
  const std::uint8_t* first = reader.At(offset, 4, got);
  MpegPart part;
  if (got < 4 || !ParseMpegFrameHeader(part.word = Be32(first), part.header)) return Result::kCorruptFile;
  stream.first = part.header;
  stream.parts.push_back(part);
  stream.scanAt = offset;
  const InfoTag tag = ReadInfoFrame(reader, offset, part.header, stream);
  if (tag.kind != TagKind::kNone) stream.scanAt += part.header.bytes;
  stream.tagOffset = offset;
  stream.audioStart = stream.scanAt;
  stream.tocBytes = tag.bytes;
  if (trustTag && tag.kind != TagKind::kNone) stream.audioEnd = AudioEnd(file, offset);
  if (trustTag && TagAgreesWithFile(file, reader, offset, tag, stream)) {
    stream.lengthFromTag = true;
    return Result::kSuccess;
  }
  WindowReader scanner(file);
  ExtendMpegIndex(scanner, stream, std::numeric_limits<std::size_t>::max());
  if (stream.offsets.empty()) return Result::kCorruptFile;
  return Result::kSuccess;
}

// Where the scan goes on when the frame at `offset` is not one of the current part's: a new part that
// starts right there or after some bytes that are not audio (the end tags of one file and the ID3v2 tag
// of the next, in a joined file), or the current part again after a damaged stretch. Only a whole scan
// starts new parts: a tag's length counts frames of the first kind.
bool FindWhereTheScanGoesOn(WindowReader& reader, const MpegStream& stream, std::int64_t offset,
                            std::int64_t& found) {
  const std::uint32_t current = stream.parts.back().word;
  const std::int64_t size = stream.fileSize;
  auto isRun = [&](std::int64_t at) {
    std::uint32_t word = 0;
    if (!stream.lengthFromTag && RunInFile(reader, at, size, kMpegRunFrames, word).frames > 0 &&
        SameLayer(word, current))
      return true;
    return RunInFile(reader, at, size, kResyncFrames, word).frames > 0 && SameStream(word, current);
  };
  return FindFrameRun(reader, offset, size, size, found, isRun);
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
  header.bitrate = bitrate / 1000;
  return header.bytes > 4;
}

std::int64_t MpegStream::SkipSamples() const {
  if (first.layer != 3) return 0;
  return (gapless ? encoderDelay : kUsualEncoderDelay) + kDecoderDelay;
}

std::int64_t MpegStream::LengthFrames() const {
  std::int64_t decoded = 0;
  if (lengthFromTag)
    decoded = taggedFrames * first.samples;
  else if (!parts.empty())
    decoded = parts.back().start + PartLength(parts.size() - 1);
  std::int64_t length = decoded - SkipSamples();
  // The padding is at the end only when the end is there: a cut file plays to where it stops.
  const std::int64_t frames = lengthFromTag ? taggedFrames : static_cast<std::int64_t>(offsets.size());
  if (gapless && taggedFrames == frames) length = std::min(length, decoded - encoderDelay - encoderPadding);
  return std::max<std::int64_t>(length, 0);
}

std::size_t MpegStream::PartOf(std::size_t frame) const {
  std::size_t part = parts.size() - 1;
  while (part > 0 && parts[part].firstFrame > frame) --part;
  return part;
}

std::size_t MpegStream::PartFrames(std::size_t part) const {
  const std::size_t end = part + 1 < parts.size() ? parts[part + 1].firstFrame : offsets.size();
  return end - parts[part].firstFrame;
}

std::int64_t MpegStream::PartLength(std::size_t part) const {
  const MpegFrameHeader& h = parts[part].header;
  const std::int64_t samples = static_cast<std::int64_t>(PartFrames(part)) * h.samples;
  return (samples * first.rate + h.rate / 2) / h.rate;
}

std::int64_t Id3v2TagsEnd(const MediaFile& file) {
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

bool MpegFrameRunAt(const std::uint8_t* bytes, std::size_t available, std::int64_t toEnd, int frames,
                    std::uint32_t& word) {
  return RunAt(bytes, available, toEnd, frames, word).frames > 0;
}

Result OpenMpegStream(const MediaFile& file, MpegStream& stream) { return OpenStream(file, stream, true); }

Result ScanMpegStream(const MediaFile& file, MpegStream& stream) { return OpenStream(file, stream, false); }

bool ExtendMpegIndex(WindowReader& reader, MpegStream& stream, std::size_t frames) {
  const std::int64_t size = stream.fileSize;
  // Every step moves forward by at least one byte, so the scan ends by the end of the file.
  while (stream.offsets.size() < frames && !stream.indexed) {
    std::int64_t offset = stream.scanAt;
    std::size_t got = 0;
    const std::uint8_t* p = offset + 4 <= size ? reader.At(offset, 4, got) : nullptr;
    if (got < 4) break;
    std::uint32_t word = Be32(p);
    MpegFrameHeader header;
    if (!(ParseMpegFrameHeader(word, header) && SameStream(word, stream.parts.back().word))) {
      if (!FindWhereTheScanGoesOn(reader, stream, offset, offset)) break;
      p = reader.At(offset, 4, got);
      if (got < 4 || !ParseMpegFrameHeader(word = Be32(p), header)) break;  // the file shrank
      if (!SameStream(word, stream.parts.back().word)) {
        MpegPart part;
        part.header = header;
        part.word = word;
        part.firstFrame = stream.offsets.size();
        part.start = stream.parts.back().start + stream.PartLength(stream.parts.size() - 1);
        stream.parts.push_back(part);
      }
    }
    if (offset + header.bytes > size) break;  // a cut last frame does not decode
    stream.offsets.push_back(offset);
    stream.sizes.push_back(static_cast<std::uint16_t>(header.bytes));
    stream.scanAt = offset + header.bytes;
  }
  if (stream.offsets.size() < frames) stream.indexed = true;
  return stream.offsets.size() >= frames;
}

namespace {

// Where the tag places frame `frame`: a Xing tag's table of contents read between its entries, else the
// audio's bytes shared evenly among the tag's frames.
std::int64_t TaggedFrameOffset(const MpegStream& stream, std::int64_t frame) {
  const std::int64_t frames = std::max<std::int64_t>(stream.taggedFrames, 1);
  if (stream.toc.size() == 100 && stream.tocBytes > 0) {
    const double percent = 100.0 * static_cast<double>(frame) / static_cast<double>(frames);
    const int entry = std::clamp(static_cast<int>(percent), 0, 99);
    const double from = stream.toc[static_cast<std::size_t>(entry)];
    const double to = entry < 99 ? stream.toc[static_cast<std::size_t>(entry) + 1] : 256.0;
    // Encoders round each entry down: half a step makes up for that on the whole.
    const double share = std::min(1.0, (from + 0.5 + (to - from) * (percent - entry)) / 256.0);
    return stream.tagOffset + static_cast<std::int64_t>(share * static_cast<double>(stream.tocBytes));
  }
  return stream.audioStart + (stream.audioEnd - stream.audioStart) * frame / frames;
}

}  // namespace

bool StartScanNear(WindowReader& reader, const MpegStream& stream, std::int64_t frame, MpegStream& ahead,
                   std::int64_t& first) {
  ahead = MpegStream{};
  ahead.first = stream.first;
  ahead.parts.push_back(stream.parts.front());
  ahead.parts.back().firstFrame = 0;
  ahead.lengthFromTag = true;
  ahead.taggedFrames = stream.taggedFrames;
  ahead.fileSize = stream.fileSize;
  const std::int64_t guess = std::max(TaggedFrameOffset(stream, frame), stream.scanAt);
  ahead.scanAt = guess;
  if (!ExtendMpegIndex(reader, ahead, 1)) return false;
  const std::int64_t mean = std::max<std::int64_t>(
      1, (stream.audioEnd - stream.audioStart) / std::max<std::int64_t>(stream.taggedFrames, 1));
  first = frame + (ahead.offsets.front() - guess + mean / 2) / mean;
  return true;
}

}  // namespace tunelet::media
