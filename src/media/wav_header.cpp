#include "media/wav_header.h"

#include <algorithm>
#include <cstring>

#include "media/byte_order.h"
#include "media/decoder.h"

namespace tunelet::media {
namespace {

constexpr int kTagPcm = 1;
constexpr int kTagFloat = 3;
constexpr int kTagExtensible = 0xFFFE;
// Real files hold a handful of chunks; a bound keeps a file of empty chunks from spinning.
constexpr int kMaxChunks = 4096;
// A 32-bit size of all ones: written by recorders that did not know the size, and by RF64 files
// whose real sizes stand in their ds64 chunk.
constexpr std::int64_t kSizeUnknown = 0xFFFFFFFF;
constexpr std::int64_t kSizeWrap = std::int64_t{1} << 32;

// The data chunk's real size from its 32-bit size field, with `left` bytes from its start to the end of
// the file. The field says "runs to the end" when it is all ones, or (in a file over 4 GiB) when it is
// the number of bytes to the end with the higher bits lost. Any other size is taken as stated.
std::int64_t DataChunkBytes(std::int64_t stated, std::int64_t left, std::int64_t fileSize) {
  if (stated == kSizeUnknown) return left;
  if (fileSize > kSizeWrap && stated == left % kSizeWrap) return left;
  return stated;
}

// Whether a chunk starts at `offset`: an id of four printable ASCII characters and a size that fits in the
// file. Audio samples almost never look like that.
bool ChunkAt(const MediaFile& file, std::int64_t offset) {
  std::uint8_t header[8];
  if (file.ReadAt(offset, header, sizeof header) < sizeof header) return false;
  for (int i = 0; i < 4; ++i)
    if (header[i] < 0x20 || header[i] > 0x7E) return false;
  return offset + 8 + static_cast<std::int64_t>(Le32(header + 4)) <= file.Size();
}

// Whether a data chunk of size 0 at `body` was left so by a writer that never went back to fill in the
// sizes (a recorder cut off): the RIFF size is unfilled too, or what follows is no chunk. Its samples
// then run to the end of the file; an empty chunk followed by another chunk stays empty.
bool UnfinishedDataChunk(const MediaFile& file, std::int64_t riffSize, bool rf64, std::int64_t body) {
  if (body >= file.Size()) return false;
  return (!rf64 && (riffSize == 0 || riffSize == kSizeUnknown)) || !ChunkAt(file, body);
}

Result ReadFormat(const std::uint8_t* fmt, std::size_t size, WavLayout& layout) {
  if (size < 16) return Result::kCorruptFile;
  int tag = Le16(fmt);
  layout.channels = Le16(fmt + 2);
  layout.rate = static_cast<int>(Le32(fmt + 4) & 0x7FFFFFFF);
  layout.blockAlign = Le16(fmt + 12);
  int bits = Le16(fmt + 14);
  if (tag == kTagExtensible && size >= 40) tag = Le16(fmt + 24);  // the sub-format GUID starts with the tag
  layout.formatTag = tag;
  if (layout.channels < 1 || layout.channels > kMaxChannels || layout.rate < kMinRate ||
      layout.rate > kMaxRate)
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

Result ReadWavLayout(const MediaFile& file, WavLayout& layout, std::int64_t start) {
  std::uint8_t head[12];
  if (file.ReadAt(start, head, 12) < 12 ||
      (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return Result::kUnsupportedFormat;
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0;

  bool haveFormat = false;
  bool haveData = false;
  std::int64_t ds64DataBytes = -1;  // the data size an RF64 file's ds64 chunk gives
  std::int64_t offset = start + 12;
  const std::int64_t size = file.Size();
  for (int chunk = 0; chunk < kMaxChunks && offset + 8 <= size && !(haveFormat && haveData); ++chunk) {
    std::uint8_t header[8];
    if (file.ReadAt(offset, header, 8) < 8) break;
    std::int64_t bodySize = Le32(header + 4);
    std::int64_t body = offset + 8;
    if (std::memcmp(header, "ds64", 4) == 0 && rf64 && chunk == 0) {
      std::uint8_t ds64[16];  // the RIFF size, then the data size, 64 bits each
      if (bodySize < 16 || file.ReadAt(body, ds64, sizeof ds64) < sizeof ds64 || Le64(ds64 + 8) < 0)
        return Result::kCorruptFile;
      ds64DataBytes = Le64(ds64 + 8);
    } else if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
      std::uint8_t fmt[40] = {};
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(bodySize, sizeof fmt));
      std::size_t got = file.ReadAt(body, fmt, want);
      Result r = ReadFormat(fmt, got, layout);
      if (r != Result::kSuccess) return r;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
      // Only after the format: a format chunk behind the data would be taken for samples.
      if (bodySize == 0 && haveFormat && UnfinishedDataChunk(file, Le32(head + 4), rf64, body))
        bodySize = kSizeUnknown;
      bodySize = bodySize == kSizeUnknown && ds64DataBytes >= 0 ? ds64DataBytes
                                                                : DataChunkBytes(bodySize, size - body, size);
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
