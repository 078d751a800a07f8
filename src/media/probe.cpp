#include "media/probe.h"

#include <cstring>
#include <vector>

#include "media/byte_order.h"
#include "media/media_file.h"
#include "media/mp3_frames.h"

namespace tunelet::media {
namespace {

// Enough for the longest MPEG audio frame and the header of the next one.
constexpr std::size_t kHeadBytes = 4096;

constexpr std::uint8_t kAsfGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

bool StartsWith(const std::uint8_t* bytes, std::size_t size, std::size_t offset, const char* tag) {
  const std::size_t length = std::strlen(tag);
  return offset + length <= size && std::memcmp(bytes + offset, tag, length) == 0;
}

// An MPEG audio frame at the start, confirmed by the next frame of the same stream (or by the end of
// the file right behind it), so that a stray 0xFF byte in other data is not taken for MPEG audio.
bool MpegFramesAtStart(const std::uint8_t* bytes, std::size_t size, std::int64_t fileSize) {
  MpegFrameHeader first;
  if (size < 4 || !ParseMpegFrameHeader(Be32(bytes), first)) return false;
  const auto next = static_cast<std::int64_t>(first.bytes);
  if (next == fileSize) return true;
  if (next + 4 > static_cast<std::int64_t>(size)) return false;
  MpegFrameHeader second;
  return ParseMpegFrameHeader(Be32(bytes + next), second) && second.version == first.version &&
         second.layer == first.layer && second.rate == first.rate;
}

// ID3v2 tags are written in front of MPEG audio only; the decoder finds the first frame behind them.
bool Id3v2TagAtStart(const std::uint8_t* bytes, std::size_t size) {
  return StartsWith(bytes, size, 0, "ID3") && size >= 10 && bytes[3] != 0xFF && bytes[4] != 0xFF &&
         ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) == 0;
}

}  // namespace

Result DetectFileKind(const std::uint8_t* head, std::size_t size, std::int64_t fileSize, FileKind& kind) {
  if ((StartsWith(head, size, 0, "RIFF") || StartsWith(head, size, 0, "RF64")) &&
      StartsWith(head, size, 8, "WAVE")) {
    kind = FileKind::kWave;
  } else if (StartsWith(head, size, 0, "RIFF") && StartsWith(head, size, 8, "RMID")) {
    kind = FileKind::kRmid;
  } else if (StartsWith(head, size, 0, "MThd")) {
    kind = FileKind::kMidi;
  } else if (size >= sizeof kAsfGuid && std::memcmp(head, kAsfGuid, sizeof kAsfGuid) == 0) {
    kind = FileKind::kAsf;
  } else if (Id3v2TagAtStart(head, size) || MpegFramesAtStart(head, size, fileSize)) {
    kind = FileKind::kMpeg;
  } else {
    return Result::kUnsupportedFormat;
  }
  return Result::kSuccess;
}

std::unique_ptr<Decoder> OpenDecoder(const std::string& path, Result& error, const DecoderOpener& openKind) {
  MediaFile file;
  std::vector<std::uint8_t> head;
  if ((error = file.Open(path)) != Result::kSuccess ||
      (error = file.Read(0, kHeadBytes, head)) != Result::kSuccess)
    return nullptr;
  FileKind kind;
  if ((error = DetectFileKind(head.data(), head.size(), file.Size(), kind)) != Result::kSuccess)
    return nullptr;
  return openKind ? openKind(path, kind, error) : OpenKnownKind(path, kind, error);
}

std::unique_ptr<Decoder> OpenKnownKind(const std::string& path, FileKind kind, Result& error) {
  if (kind == FileKind::kMidi || kind == FileKind::kRmid) return OpenMidiDecoder(path, kind, error);
  return OpenFfmpegDecoder(path, kind, error);
}

}  // namespace tunelet::media
