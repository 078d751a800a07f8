#include "media/paced_sink.h"

#include <algorithm>
#include <cmath>

namespace tunelet::media {
namespace {

// About 190 ms queued at 44.1 kHz, as much as a sound server would hold.
constexpr std::size_t kQueueFrames = 8192;
// Wait returns once this much room has been freed, so a writer tops the queue up in few steps.
constexpr double kWakeFrames = 1024;

}  // namespace

PacedSink::PacedSink(int rate) : rate_(rate), ring_(kQueueFrames * kSinkChannels), last_(Clock::now()) {}

void PacedSink::AdvanceLocked() {
  const Clock::time_point now = Clock::now();
  if (!playing_) {
    last_ = now;
    return;
  }
  const double due = carry_ + std::chrono::duration<double>(now - last_).count() * rate_;
  last_ = now;
  const auto whole = static_cast<std::size_t>(due);
  const std::size_t count = std::min(whole, queued_);
  // Nothing to hear while the queue is empty: the clock must not run ahead of the writer.
  carry_ = count < whole ? 0 : due - static_cast<double>(whole);
  std::size_t left = count;
  while (left > 0 && !lost_) {
    const std::size_t piece = std::min(left, kQueueFrames - head_);
    const float* from = ring_.data() + head_ * kSinkChannels;
    due_.insert(due_.end(), from, from + piece * kSinkChannels);
    head_ = (head_ + piece) % kQueueFrames;
    left -= piece;
  }
  queued_ -= count;
  played_ += static_cast<std::int64_t>(count);
}

void PacedSink::HandOnDue() {
  if (due_.empty()) return;
  const bool kept = Heard(due_.data(), due_.size() / kSinkChannels);
  due_.clear();
  if (kept) return;
  std::lock_guard lock(mutex_);
  lost_ = true;
}

int PacedSink::Rate() {
  std::lock_guard lock(mutex_);
  return lost_ ? -1 : rate_;
}

std::int64_t PacedSink::Write(const float* interleaved, std::size_t frames) {
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    if (lost_) return -1;
    count = std::min(frames, kQueueFrames - queued_);
    for (std::size_t i = 0; i < count;) {
      const std::size_t tail = (head_ + queued_) % kQueueFrames;
      const std::size_t piece = std::min(count - i, kQueueFrames - tail);
      std::copy_n(interleaved + i * kSinkChannels, piece * kSinkChannels,
                  ring_.begin() + tail * kSinkChannels);
      queued_ += piece;
      i += piece;
    }
  }
  HandOnDue();
  return static_cast<std::int64_t>(count);
}

Result PacedSink::Play() {
  std::lock_guard lock(mutex_);
  if (lost_) return Result::kNoAudioOutput;
  if (!playing_) {
    playing_ = true;
    last_ = Clock::now();
    carry_ = 0;
  }
  return Result::kSuccess;
}

void PacedSink::Pause() {
  {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    playing_ = false;
  }
  HandOnDue();
}

void PacedSink::Drop() {
  {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    head_ = 0;
    queued_ = 0;
    played_ = 0;
    carry_ = 0;
  }
  HandOnDue();
}

void PacedSink::DeliverDue() {
  {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
  }
  HandOnDue();
}

// Counts what is due without delivering it: Heard may write to a disk, and only the writer's calls
// (the playback thread) may wait on that, never under the lock this takes.
std::int64_t PacedSink::PlayedFrames() {
  std::lock_guard lock(mutex_);
  if (!playing_ || lost_) return played_;
  const double due = carry_ + std::chrono::duration<double>(Clock::now() - last_).count() * rate_;
  return played_ + static_cast<std::int64_t>(std::min(static_cast<double>(queued_), due));
}

void PacedSink::Wait(std::chrono::milliseconds timeout) {
  auto wait = timeout;
  {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    if (playing_ && queued_ > 0) {
      const double frames = std::min<double>(kWakeFrames, static_cast<double>(queued_)) - carry_;
      const auto untilRoom =
          std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(frames * 1000 / rate_)));
      wait = std::clamp(untilRoom, std::chrono::milliseconds(1), timeout);
    }
  }
  HandOnDue();
  wake_.Wait(wait);
}

void PacedSink::Wake() { wake_.Notify(); }

}  // namespace tunelet::media
