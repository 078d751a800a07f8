// Grows the frame index of an MPEG stream whose length came from its tag, on a thread of its own at
// idle I/O priority, so that a seek far into a long file on slow storage usually finds its frame indexed.
//
// Threads: the decoder's thread (the alias's playback thread) makes it, calls its members and destroys
// it. Its own thread reads the file and hands over what it found under a lock of its own, which no
// command of the device takes and which is never held while the file is read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "media/media_file.h"
#include "media/mp3_frames.h"

namespace tunelet::media {

class MpegIndexer {
 public:
  // Starts scanning `file` (which must outlive the indexer) on from where `stream`'s index ends.
  MpegIndexer(const MediaFile& file, const MpegStream& stream);
  // Stops the thread after its current read and waits for it.
  ~MpegIndexer();
  MpegIndexer(const MpegIndexer&) = delete;
  MpegIndexer& operator=(const MpegIndexer&) = delete;

  // Appends to `stream` the frames found beyond its index: the frames its own scan would find there.
  void CatchUp(MpegStream& stream);

  // CatchUp once the index holds `frames` frames, the scan has ended or `until` has passed, or at once
  // when the scan's pace so far shows that it cannot get there in time; whether the index then holds them.
  bool WaitFor(MpegStream& stream, std::size_t frames, std::chrono::steady_clock::time_point until);

  // Whether the thread still scans: it ends at the end of the file, or at a read that failed (the
  // decoder's own scan goes on from there when it must).
  bool Scanning();

 private:
  void Run();
  void CatchUpLocked(MpegStream& stream);
  bool HopelessLocked(std::size_t found, std::size_t frames,
                      std::chrono::steady_clock::time_point until) const;

  const MediaFile& file_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::size_t startedAt_ = 0;  // the frames indexed when it started
  MpegStream scan_;            // the thread's own: where its scan is; its offsets are handed over and cleared

  std::mutex mutex_;
  std::condition_variable found_;
  // Under mutex_: frames found and not yet taken, from frame `foundFrom_` of the index on; where the scan
  // goes on after them; whether it reached the end of the file, and whether it has stopped.
  std::vector<std::int64_t> offsets_;
  std::vector<std::uint16_t> sizes_;
  std::size_t foundFrom_ = 0;
  std::int64_t scanAt_ = 0;
  bool indexed_ = false;
  bool ended_ = false;
  bool stop_ = false;

  std::thread thread_;
};

}  // namespace tunelet::media
