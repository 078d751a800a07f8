#include "media/probe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/byte_order.h"
#include "media/media_file.h"
#include "media/mp3_frames.h"

namespace tunelet::media {
namespace {

// The signatures, and a run of MPEG audio frames at the start at any bitrate.
constexpr std::size_t kHeadBytes = 8192;
// A run of MPEG audio frames may start anywhere in the first 64 KiB, behind bytes that are not audio.
constexpr std::size_t kMpegSearchBytes = 64 * 1024;
constexpr std::size_t kMpegHeadBytes = kMpegSearchBytes + kMpegRunFrames * kLargestMpegFrame + 4;

constexpr std::uint8_t kAsfGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

bool StartsWith(const std::uint8_t* bytes, std::size_t size, std::size_t offset, const char* tag) {
  const std::size_t length = std::strlen(tag);
  return offset + length <= size && std::memcmp(bytes + offset, tag, length) == 0;
}

// A run of MPEG audio frames starting in the first 64 KiB of the head, so that a stray 0xFF byte in other
// data is not taken for MPEG audio.
bool MpegFramesNearStart(const std::uint8_t* bytes, std::size_t size, std::int64_t fileSize) {
  for (std::size_t at = 0; at < std::min(size, kMpegSearchBytes); ++at) {
    std::uint32_t word = 0;
    if (bytes[at] == 0xFF &&
        MpegFrameRunAt(bytes + at, size - at, fileSize - static_cast<std::int64_t>(at), kMpegRunFrames, word))
      return true;
  }
  return false;
}

// ID3v2 tags are written in front of MPEG audio, and now and then of a WAV; the decoder finds the first
// frame behind them.
bool Id3v2TagAtStart(const std::uint8_t* bytes, std::size_t size) {
  return StartsWith(bytes, size, 0, "ID3") && size >= 10 && bytes[3] != 0xFF && bytes[4] != 0xFF &&
         ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) == 0;
}

// A RIFF WAVE header right behind ID3v2 tags: the WAV reader skips them as well.
bool WaveBehindId3v2(const MediaFile& file) {
  const std::int64_t end = Id3v2TagsEnd(file);
  std::uint8_t behind[12];
  FileKind kind = FileKind::kMpeg;
  return end > 0 && file.ReadAt(end, behind, sizeof behind) == sizeof behind &&
         DetectFileKind(behind, sizeof behind, file.Size() - end, kind) == Result::kSuccess &&
         kind == FileKind::kWave;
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
  } else if (Id3v2TagAtStart(head, size) || MpegFramesNearStart(head, size, fileSize)) {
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
  error = DetectFileKind(head.data(), head.size(), file.Size(), kind);
  if (error == Result::kUnsupportedFormat && file.Size() > static_cast<std::int64_t>(head.size())) {
    // No signature and no frames right at the start: read as far as a first frame may lie.
    if ((error = file.Read(0, kMpegHeadBytes, head)) != Result::kSuccess) return nullptr;
    error = DetectFileKind(head.data(), head.size(), file.Size(), kind);
  }
  if (error != Result::kSuccess) return nullptr;
  if (kind == FileKind::kMpeg && WaveBehindId3v2(file)) kind = FileKind::kWave;
  return openKind ? openKind(path, kind, error) : OpenKnownKind(path, kind, error);
}

std::unique_ptr<Decoder> OpenKnownKind(const std::string& path, FileKind kind, Result& error) {
  if (kind == FileKind::kMidi || kind == FileKind::kRmid) return OpenMidiDecoder(path, kind, error);
  return OpenFfmpegDecoder(path, kind, error);
}

}  // namespace tunelet::media
