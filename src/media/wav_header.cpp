#include "media/wav_header.h"

#include <algorithm>
#include <cstring>

#include "media/byte_order.h"

namespace tunelet::media {
namespace {

constexpr int kTagPcm = 1;
constexpr int kTagFloat = 3;
constexpr int kTagExtensible = 0xFFFE;
// Real files hold a handful of chunks; a bound keeps a file of empty chunks from spinning.
constexpr int kMaxChunks = 4096;

Result ReadFormat(const std::uint8_t* fmt, std::size_t size, WavLayout& layout) {
  if (size < 16) return Result::kCorruptFile;
  int tag = Le16(fmt);
  layout.channels = Le16(fmt + 2);
  layout.rate = static_cast<int>(Le32(fmt + 4) & 0x7FFFFFFF);
  layout.blockAlign = Le16(fmt + 12);
  int bits = Le16(fmt + 14);
  if (tag == kTagExtensible && size >= 40) tag = Le16(fmt + 24);  // the sub-format GUID starts with the tag
  layout.formatTag = tag;
  if (layout.channels < 1 || layout.channels > 8 || layout.rate < 1 || layout.rate > 1000000)
    return Result::kCorruptFile;
  if (tag == kTagPcm && bits >= 1 && bits <= 32) {
    layout.encoding = WavEncoding::kPcm;
    layout.bytesPerSample = (bits + 7) / 8;
  } else if (tag == kTagFloat && (bits == 32 || bits == 64)) {
    layout.encoding = WavEncoding::kFloat;
    layout.bytesPerSample = bits / 8;
  } else {
    layout.encoding = WavEncoding::kOther;
    return layout.blockAlign > 0 ? Result::kSuccess : Result::kCorruptFile;
  }
  // Some writers get the block size wrong; the sample width and channel count are what the data obeys.
  layout.blockAlign = layout.bytesPerSample * layout.channels;
  return Result::kSuccess;
}

}  // namespace

Result ReadWavLayout(const MediaFile& file, WavLayout& layout) {
  std::uint8_t head[12];
  if (file.ReadAt(0, head, 12) < 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return Result::kUnsupportedFormat;

  bool haveFormat = false;
  bool haveData = false;
  std::int64_t offset = 12;
  const std::int64_t size = file.Size();
  for (int chunk = 0; chunk < kMaxChunks && offset + 8 <= size && !(haveFormat && haveData); ++chunk) {
    std::uint8_t header[8];
    if (file.ReadAt(offset, header, 8) < 8) break;
    std::int64_t bodySize = Le32(header + 4);
    std::int64_t body = offset + 8;
    if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
      std::uint8_t fmt[40] = {};
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(bodySize, sizeof fmt));
      std::size_t got = file.ReadAt(body, fmt, want);
      Result r = ReadFormat(fmt, got, layout);
      if (r != Result::kSuccess) return r;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
      layout.dataOffset = body;
      layout.dataBytes = std::min(bodySize, size - body);  // a claim past the end counts what is there
      layout.cut = bodySize > layout.dataBytes;
      haveData = true;
    }
    offset = body + bodySize + (bodySize & 1);  // chunks are padded to even sizes
  }
  if (!haveFormat || !haveData) return Result::kCorruptFile;
  return Result::kSuccess;
}

}  // namespace tunelet::media
