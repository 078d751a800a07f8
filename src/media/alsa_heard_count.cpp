#include "media/alsa_heard_count.h"

#include <algorithm>

namespace tunelet::media {
namespace {

constexpr std::chrono::seconds kPlayOutTimeout{2};

}  // namespace

void AlsaHeardCount::SetDevice(std::int64_t bufferFrames, std::int64_t periodFrames) {
  bufferFrames_ = bufferFrames;
  periodFrames_ = periodFrames;
}

void AlsaHeardCount::Wrote(std::int64_t frames) {
  written_ += frames;
  deviceWritten_ += frames;
  end_ = false;
  padLeft_ = 0;
}

void AlsaHeardCount::BeginEnd(Clock::time_point now) {
  if (end_) return;
  end_ = true;
  // A buffer of silence reaches any start threshold again and pushes the last frames through a
  // converter; a period is not enough where the threshold is higher.
  padLeft_ = bufferFrames_;
  progressAt_ = now;
}

std::int64_t AlsaHeardCount::SilenceDue(std::int64_t room) const {
  if (!WantsSilence()) return 0;
  return std::max<std::int64_t>(0, std::min({padLeft_, periodFrames_, room}));
}

void AlsaHeardCount::WroteSilence(std::int64_t frames) {
  if (gaps_.empty() || gaps_.back().at + gaps_.back().frames != deviceWritten_) {
    gaps_.push_back({deviceWritten_, 0});
  }
  gaps_.back().frames += frames;
  deviceWritten_ += frames;
  padLeft_ -= frames;
}

void AlsaHeardCount::Resumed(Clock::time_point now) { progressAt_ = now; }

void AlsaHeardCount::Look(AlsaLook look, std::optional<std::int64_t> delay, bool playing, int rate,
                          Clock::time_point now) {
  const bool running = look == AlsaLook::kRunning;
  if (look != AlsaLook::kNoDevice) {
    std::int64_t heard = heard_;
    if (running) {
      if (delay) delay_ = std::max<std::int64_t>(0, *delay);
      heard = SoundFrames(deviceWritten_ - delay_);
    } else if (look == AlsaLook::kUnderrun) {
      delay_ = 0;
      heard = written_;
    }
    if (heard > heard_) progressAt_ = now;
    heard_ = std::clamp(heard, heard_, written_);
    if (running && end_ && playing && now - progressAt_ >= kPlayOutTimeout) heard_ = written_;
    if (heard_ == written_) padLeft_ = 0;
  }
  std::lock_guard lock(mutex_);
  heardAt_ = heard_;
  writtenAt_ = written_;
  running_ = running;
  rateAt_ = rate;
  ending_ = EndUnheard();
  at_ = now;
  if (written_ == 0) reported_ = 0;  // a Drop restarts the count
}

void AlsaHeardCount::Lost() {
  heard_ = std::clamp(SoundFrames(deviceWritten_ - delay_), heard_, written_);
  padLeft_ = 0;
}

void AlsaHeardCount::KeepOnlyHeard() {
  written_ = heard_;
  deviceWritten_ = heard_;
  gaps_.clear();
  padLeft_ = 0;
}

void AlsaHeardCount::Forget() {
  written_ = 0;
  heard_ = 0;
  delay_ = 0;
  deviceWritten_ = 0;
  gaps_.clear();
  padLeft_ = 0;
  end_ = false;
}

// The device frames played so far, less the silence among them: the frames of sound heard.
std::int64_t AlsaHeardCount::SoundFrames(std::int64_t deviceFrames) const {
  std::int64_t silence = 0;
  for (const Gap& gap : gaps_) {
    if (deviceFrames <= gap.at) break;
    silence += std::min(deviceFrames - gap.at, gap.frames);
  }
  return deviceFrames - silence;
}

std::int64_t AlsaHeardCount::PlayedFrames(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::int64_t heard = heardAt_;
  if (running_) {
    heard += std::chrono::duration_cast<std::chrono::microseconds>(now - at_).count() * rateAt_ / 1000000;
  }
  const std::int64_t most = ending_ ? writtenAt_ - 1 : writtenAt_;
  reported_ = std::clamp(heard, reported_, std::max(reported_, most));
  return reported_;
}

}  // namespace tunelet::media
