#include "media/mp3_indexer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace tunelet::media {
namespace {

// Reads small enough that a stop waits for one of them only, even on slow storage (6 ms at 10 MB/s).
constexpr std::size_t kWindow = 64 * 1024;
// Frames scanned between hand-overs: about 200 KB of a 128 kbit/s file.
constexpr std::size_t kBatchFrames = 512;
// How much longer than the time a seek has left the scan's pace must say it takes, for the seek not to wait.
constexpr double kHopeless = 4;

}  // namespace

MpegIndexer::MpegIndexer(const MediaFile& file, const MpegStream& stream)
    : file_(file),
      startedAt_(stream.offsets.size()),
      foundFrom_(stream.offsets.size()),
      scanAt_(stream.scanAt) {
  // The scan needs where it is and what it looks for, not the frames found before.
  scan_.first = stream.first;
  scan_.parts = stream.parts;
  scan_.lengthFromTag = stream.lengthFromTag;
  scan_.scanAt = stream.scanAt;
  scan_.fileSize = stream.fileSize;
  scan_.indexed = stream.indexed;
  thread_ = std::thread([this] { Run(); });
}

MpegIndexer::~MpegIndexer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

void MpegIndexer::Run() {
  // Served only when nothing else reads the disk, so that playback's own reads come first. The kernel's
  // values, written here: newer <linux/ioprio.h> headers name a parameter `class` and do not build as C++.
  constexpr int kWhoThisThread = 1;    // IOPRIO_WHO_PROCESS with 0: the calling thread
  constexpr int kIdleClass = 3 << 13;  // IOPRIO_CLASS_IDLE << IOPRIO_CLASS_SHIFT, level 0
  syscall(SYS_ioprio_set, kWhoThisThread, 0, kIdleClass);
  WindowReader reader(file_, kWindow);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    const std::int64_t failedBefore = file_.FailedReads();
    const bool more = ExtendMpegIndex(reader, scan_, kBatchFrames);
    // A failed read may have made the scan skip frames: nothing of this batch is handed over.
    const bool failed = file_.FailedReads() > failedBefore;
    std::lock_guard lock(mutex_);
    if (!failed) {
      offsets_.insert(offsets_.end(), scan_.offsets.begin(), scan_.offsets.end());
      sizes_.insert(sizes_.end(), scan_.sizes.begin(), scan_.sizes.end());
      scanAt_ = scan_.scanAt;
    }
    scan_.offsets.clear();
    scan_.sizes.clear();
    if (failed || !more) {
      ended_ = true;
      indexed_ = !failed;
    }
    found_.notify_all();
    if (ended_) return;
  }
}

void MpegIndexer::CatchUpLocked(MpegStream& stream) {
  const std::size_t have = stream.offsets.size();
  const std::size_t end = foundFrom_ + offsets_.size();
  // The stream's own scan may have gone further; then it has these frames already.
  if (have <= end) {
    const auto from = static_cast<std::ptrdiff_t>(have - foundFrom_);
    stream.offsets.insert(stream.offsets.end(), offsets_.begin() + from, offsets_.end());
    stream.sizes.insert(stream.sizes.end(), sizes_.begin() + from, sizes_.end());
    stream.scanAt = scanAt_;
    if (indexed_) stream.indexed = true;
  }
  foundFrom_ = end;
  offsets_.clear();
  sizes_.clear();
}

void MpegIndexer::CatchUp(MpegStream& stream) {
  std::lock_guard lock(mutex_);
  CatchUpLocked(stream);
}

bool MpegIndexer::WaitFor(MpegStream& stream, std::size_t frames,
                          std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::size_t found = foundFrom_ + offsets_.size();
    if (ended_ || found >= frames || HopelessLocked(found, frames, until)) break;
    if (found_.wait_until(lock, until) == std::cv_status::timeout) break;
  }
  CatchUpLocked(stream);
  return stream.offsets.size() >= frames;
}

// Whether the scan's pace since it started, once it has handed over frames, puts frame `frames` well past
// `until`: by kHopeless times the time left, so that a first pace that is slow (a cold start) still waits.
bool MpegIndexer::HopelessLocked(std::size_t found, std::size_t frames,
                                 std::chrono::steady_clock::time_point until) const {
  if (found <= startedAt_) return false;
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::duration<double> took = now - started_;
  const auto needs = took * (static_cast<double>(frames - found) / static_cast<double>(found - startedAt_));
  return needs > kHopeless * std::chrono::duration<double>(until - now);
}

bool MpegIndexer::Scanning() {
  std::lock_guard lock(mutex_);
  return !ended_;
}

}  // namespace tunelet::media
