// A read-only file opened once by path, read at offsets. Decoders use it instead of a file protocol so
// that a path is only ever a path, and so that every read is bounded by what the file holds.
// Threads: the reads may be made from more than one thread at once; Open only before any of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/result.h"

namespace tunelet::media {

class MediaFile {
 public:
  MediaFile() = default;
  virtual ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // kSuccess, or why not: kFileNotFound (also for an empty path), kNameTooLong, kFileUnreadable
  // (permissions, a folder, a pipe or a device; a pipe never holds the open waiting for a writer).
  Result Open(const std::string& path);

  // The size when opened; reads never go past what the file holds now.
  std::int64_t Size() const { return size_; }

  // Reads up to `bytes` at `offset`; returns how many were read (short at the end or on an I/O error).
  std::size_t ReadAt(std::int64_t offset, void* out, std::size_t bytes) const;

  // ReadAt for a small read away from where the file is read on: its pages leave the page cache again,
  // since a later scan through a cold file ran a quarter slower with such islands cached in its way.
  std::size_t ReadAside(std::int64_t offset, void* out, std::size_t bytes) const;

  // Reads up to `bytes` at `offset` into `out`, resized to what the file holds there; kFileUnreadable
  // on an I/O error.
  Result Read(std::int64_t offset, std::size_t bytes, std::vector<std::uint8_t>& out) const;

  // Every byte ReadAt has returned, so that a test can bound what an open reads.
  std::int64_t BytesRead() const { return bytesRead_; }

  // Reads that ended before the size the file had when opened: an I/O error, or a file cut shorter
  // since. A decoder compares counts to tell a file it can no longer read from the end of its audio.
  std::int64_t FailedReads() const { return failedReads_; }

 protected:
  // Like ReadAt; `failed` says whether an I/O error ended it. A test overrides it to stand in a failing
  // disk.
  virtual std::size_t ReadSome(std::int64_t offset, void* out, std::size_t bytes, bool& failed) const;

 private:
  // ReadSome, counted.
  std::size_t ReadCounted(std::int64_t offset, void* out, std::size_t bytes, bool& failed) const;

  int fd_ = -1;
  std::int64_t size_ = 0;
  // Atomic: a decoder may read one file from two threads (an MPEG file's frame index grows on its own).
  mutable std::atomic<std::int64_t> bytesRead_{0};
  mutable std::atomic<std::int64_t> failedReads_{0};
};

// A window over a MediaFile for hopping through headers: At returns the bytes at an offset, refilling
// its buffer only when the hop leaves it, so a scan of a whole file reads each byte about once.
class WindowReader {
 public:
  explicit WindowReader(const MediaFile& file, std::size_t window = 256 * 1024);

  // Up to `bytes` (at most the window) starting at `offset`; `got` says how many are there.
  const std::uint8_t* At(std::int64_t offset, std::size_t bytes, std::size_t& got);

 private:
  const MediaFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t start_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace tunelet::media
