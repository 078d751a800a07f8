#include "media/probe.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace tunelet::media {
namespace {

// Enough for an ID3v2 tag with a cover picture in front of the first MPEG frame in nearly every file;
// a longer tag is skipped by its declared size and the frame read from there.
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kFrameSearchBytes = 4096;

constexpr std::uint8_t kAsfGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

bool StartsWith(const std::uint8_t* bytes, std::size_t size, std::size_t offset, const char* tag) {
  const std::size_t length = std::strlen(tag);
  return offset + length <= size && std::memcmp(bytes + offset, tag, length) == 0;
}

// The length in bytes of the MPEG audio frame whose header starts at `h`, or 0 when the four bytes are
// not a valid header. Free-format frames (bitrate index 0) count as valid with an unknown length (-1).
std::int64_t MpegFrameLength(const std::uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const int layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I, 0: reserved
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  const int padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  if ((h[3] & 3) == 2) return 0;  // reserved emphasis
  if (bitrateIndex == 0) return -1;

  static constexpr int kBitrates[2][3][15] = {
      // MPEG-1: layer I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      // MPEG-2 and 2.5
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int layerRow = 3 - layer;  // 0: I, 1: II, 2: III
  const std::int64_t bitrate = kBitrates[mpeg1 ? 0 : 1][layerRow][bitrateIndex] * 1000LL;
  const std::int64_t rate = kRates[rateIndex] >> (version == 3 ? 0 : (version == 2 ? 1 : 2));
  if (layerRow == 0) return (12 * bitrate / rate + padding) * 4;
  const std::int64_t perFrame = (layerRow == 2 && !mpeg1) ? 72 : 144;
  return perFrame * bitrate / rate + padding;
}

// A frame header at `offset`, confirmed by the next frame's header (or by the end of the file) so that
// stray 0xFF bytes in random data are not taken for MPEG audio.
bool MpegFrameAt(const std::uint8_t* bytes, std::size_t size, std::int64_t fileSize, std::size_t offset) {
  if (offset + 4 > size) return false;
  const std::int64_t length = MpegFrameLength(bytes + offset);
  if (length == 0) return false;
  if (length < 0) return true;
  const std::int64_t next = static_cast<std::int64_t>(offset) + length;
  if (next == fileSize) return true;
  if (next + 4 > static_cast<std::int64_t>(size)) return false;
  const std::uint8_t* h = bytes + offset;
  const std::uint8_t* n = bytes + next;
  // The next frame shares version, layer and sample rate.
  return MpegFrameLength(n) != 0 && (n[1] & 0xFE) == (h[1] & 0xFE) && (n[2] & 0x0C) == (h[2] & 0x0C);
}

std::int64_t Id3TagSize(const std::uint8_t* bytes, std::size_t size) {
  if (!StartsWith(bytes, size, 0, "ID3") || size < 10) return -1;
  std::int64_t body = 0;
  for (int i = 6; i < 10; ++i) {
    if (bytes[i] & 0x80) return -1;  // sizes are sync-safe: seven bits a byte
    body = (body << 7) | bytes[i];
  }
  const bool footer = (bytes[5] & 0x10) != 0;
  return 10 + body + (footer ? 10 : 0);
}

std::mutex gOpenerMutex;
DecoderOpener gOpener;

std::unique_ptr<Decoder> OpenKind(const std::string& path, FileKind kind, Result& error) {
  {
    std::lock_guard lock(gOpenerMutex);
    if (gOpener) return gOpener(path, kind, error);
  }
  if (kind == FileKind::kMidi || kind == FileKind::kRmid) return OpenMidiDecoder(path, kind, error);
  return OpenFfmpegDecoder(path, kind, error);
}

Result ErrnoResult(int error) {
  return (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) ? Result::kFileNotFound
                                                                                        : Result::kFileUnreadable;
}

// Reads up to `size` bytes at `offset`; -1 on an I/O error.
std::int64_t ReadAt(int fd, std::uint8_t* out, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, out + got, size - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result DetectFileKind(const std::uint8_t* head, std::size_t size, std::int64_t fileSize, FileKind& kind) {
  if (StartsWith(head, size, 0, "RIFF") && StartsWith(head, size, 8, "WAVE")) {
    kind = FileKind::kWave;
  } else if (StartsWith(head, size, 0, "RIFF") && StartsWith(head, size, 8, "RMID")) {
    kind = FileKind::kRmid;
  } else if (StartsWith(head, size, 0, "MThd")) {
    kind = FileKind::kMidi;
  } else if (size >= sizeof kAsfGuid && std::memcmp(head, kAsfGuid, sizeof kAsfGuid) == 0) {
    kind = FileKind::kAsf;
  } else if (MpegFrameAt(head, size, fileSize, 0)) {
    kind = FileKind::kMpeg;
  } else {
    return Result::kUnsupportedFormat;
  }
  return Result::kSuccess;
}

std::unique_ptr<Decoder> OpenDecoder(const std::string& path, Result& error) {
  if (path.empty()) {
    error = Result::kFileNotFound;
    return nullptr;
  }
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    error = ErrnoResult(errno);
    return nullptr;
  }
  struct stat info;
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = Result::kFileUnreadable;
    return nullptr;
  }
  std::vector<std::uint8_t> head(kHeadBytes);
  std::int64_t got = ReadAt(file.get(), head.data(), head.size(), 0);
  if (got < 0) {
    error = Result::kFileUnreadable;
    return nullptr;
  }
  head.resize(static_cast<std::size_t>(got));

  FileKind kind;
  Result detected = DetectFileKind(head.data(), head.size(), info.st_size, kind);
  if (detected != Result::kSuccess) {
    // MPEG audio behind ID3v2 tags: skip each tag by its declared size, then look for the first frame
    // close behind it (encoders may pad after the tag without counting the padding).
    std::int64_t offset = 0;
    for (int tags = 0; tags < 8; ++tags) {
      std::uint8_t tag[10];
      if (ReadAt(file.get(), tag, sizeof tag, offset) != static_cast<std::int64_t>(sizeof tag)) break;
      const std::int64_t tagSize = Id3TagSize(tag, sizeof tag);
      if (tagSize < 0) break;
      offset += tagSize;
    }
    if (offset > 0) {
      std::vector<std::uint8_t> frames(kFrameSearchBytes + 4096);
      got = ReadAt(file.get(), frames.data(), frames.size(), offset);
      if (got < 0) {
        error = Result::kFileUnreadable;
        return nullptr;
      }
      const auto size = static_cast<std::size_t>(got);
      const std::int64_t rest = info.st_size - offset;
      for (std::size_t at = 0; at < kFrameSearchBytes && at + 4 <= size; ++at) {
        if (frames[at] == 0xFF && MpegFrameAt(frames.data(), size, rest, at)) {
          kind = FileKind::kMpeg;
          detected = Result::kSuccess;
          break;
        }
      }
    }
  }
  if (detected != Result::kSuccess) {
    error = detected;
    return nullptr;
  }
  return OpenKind(path, kind, error);
}

void SetDecoderOpenerForTesting(DecoderOpener opener) {
  std::lock_guard lock(gOpenerMutex);
  gOpener = std::move(opener);
}

}  // namespace tunelet::media
