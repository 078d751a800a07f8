#include "media/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tunelet::media {

MediaFile::~MediaFile() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// The one reading of why a file did not open.
Result OpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return Result::kFileNotFound;
    case ENAMETOOLONG:
      return Result::kNameTooLong;
    default:
      return Result::kFileUnreadable;
  }
}

}  // namespace

Result MediaFile::Open(const std::string& path) {
  if (path.empty()) return Result::kFileNotFound;
  // Non-blocking, so that a named pipe given as a path cannot hold the open forever.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenError(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Result::kFileUnreadable;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  size_ = st.st_size;
  return Result::kSuccess;
}

std::size_t MediaFile::ReadSome(std::int64_t offset, void* out, std::size_t bytes, bool& failed) const {
  failed = false;
  if (fd_ < 0 || offset < 0) return 0;
  auto* dst = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < bytes) {
    ssize_t n = pread(fd_, dst + done, bytes - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    failed = n < 0;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t MediaFile::ReadCounted(std::int64_t offset, void* out, std::size_t bytes, bool& failed) const {
  const std::size_t done = ReadSome(offset, out, bytes, failed);
  bytesRead_ += static_cast<std::int64_t>(done);
  if (failed || (done < bytes && offset + static_cast<std::int64_t>(done) < size_)) ++failedReads_;
  return done;
}

std::size_t MediaFile::ReadAt(std::int64_t offset, void* out, std::size_t bytes) const {
  bool failed = false;
  return ReadCounted(offset, out, bytes, failed);
}

std::size_t MediaFile::ReadAside(std::int64_t offset, void* out, std::size_t bytes) const {
  const std::size_t got = ReadAt(offset, out, bytes);
  // Whole pages: the system keeps a page that the range covers only in part.
  constexpr std::int64_t kPage = 4096;
  const std::int64_t from = offset / kPage * kPage;
  const std::int64_t to = (offset + static_cast<std::int64_t>(got) + kPage - 1) / kPage * kPage;
  if (fd_ >= 0 && got > 0) posix_fadvise(fd_, from, to - from, POSIX_FADV_DONTNEED);
  return got;
}

Result MediaFile::Read(std::int64_t offset, std::size_t bytes, std::vector<std::uint8_t>& out) const {
  out.resize(bytes);
  bool failed = false;
  out.resize(ReadCounted(offset, out.data(), bytes, failed));
  return failed ? Result::kFileUnreadable : Result::kSuccess;
}

WindowReader::WindowReader(const MediaFile& file, std::size_t window) : file_(file), buffer_(window) {}

const std::uint8_t* WindowReader::At(std::int64_t offset, std::size_t bytes, std::size_t& got) {
  if (bytes > buffer_.size()) bytes = buffer_.size();
  bool inside = offset >= start_ &&
                offset - start_ + static_cast<std::int64_t>(bytes) <= static_cast<std::int64_t>(filled_);
  if (!inside) {
    start_ = offset;
    filled_ = file_.ReadAt(offset, buffer_.data(), buffer_.size());
  }
  std::size_t from = static_cast<std::size_t>(offset - start_);
  got = from < filled_ ? std::min(bytes, filled_ - from) : 0;
  return buffer_.data() + from;
}

}  // namespace tunelet::media
