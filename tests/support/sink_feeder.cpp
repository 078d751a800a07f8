#include "support/sink_feeder.h"

#include <cmath>
#include <numbers>

namespace tunelet::testing {

std::vector<float> SineFrames(double frequency, double seconds, int rate, float amplitude) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  std::vector<float> out(frames * media::kSinkChannels);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto value = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(f) / rate));
    for (int c = 0; c < media::kSinkChannels; ++c) out[f * media::kSinkChannels + c] = value;
  }
  return out;
}

SinkFeeder::SinkFeeder(media::Sink& sink) : sink_(sink), thread_([this] { Run(); }) {}

SinkFeeder::~SinkFeeder() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  sink_.Wake();
  thread_.join();
}

void SinkFeeder::Queue(const std::vector<float>& interleaved, bool end) {
  {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), interleaved.begin(), interleaved.end());
    end_ = end;
    ended_ = false;
  }
  sink_.Wake();
}

void SinkFeeder::Locked(const std::function<void(media::Sink&)>& action) {
  std::unique_lock lock(mutex_);
  actions_.push_back(action);
  const std::uint64_t mine = ++queuedActions_;
  sink_.Wake();
  ran_.wait(lock, [&] { return ranActions_ >= mine; });
}

void SinkFeeder::Drop() {
  Locked([this](media::Sink& sink) {
    pending_.clear();
    offset_ = 0;
    end_ = false;
    ended_ = false;
    written_ = 0;
    lost_ = false;  // a Drop after a reconnect starts afresh
    sink.Drop();
  });
}

std::int64_t SinkFeeder::written() {
  std::lock_guard lock(mutex_);
  return written_;
}

bool SinkFeeder::lost() {
  std::lock_guard lock(mutex_);
  return lost_;
}

bool SinkFeeder::WaitHeard(std::int64_t frames, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (sink_.PlayedFrames() < frames) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool SinkFeeder::WaitLost(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!lost()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int SinkFeeder::WaitRate(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int rate = 0;
    Locked([&rate](media::Sink& sink) { rate = sink.Rate(); });
    if (rate > 0) return rate;
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void SinkFeeder::Run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!actions_.empty()) {
      for (const auto& action : actions_) action(sink_);
      ranActions_ += actions_.size();
      actions_.clear();
      ran_.notify_all();
    }
    bool full = true;
    if (!lost_ && offset_ < pending_.size()) {
      const std::size_t frames = (pending_.size() - offset_) / media::kSinkChannels;
      const std::int64_t taken = sink_.Write(pending_.data() + offset_, frames);
      if (taken < 0) {
        lost_ = true;
      } else {
        offset_ += static_cast<std::size_t>(taken) * media::kSinkChannels;
        written_ += taken;
        full = taken == 0;
      }
    }
    // With everything written, a lost output shows in its rate, as the playback thread sees it.
    if (!lost_ && offset_ >= pending_.size() && sink_.Rate() < 0) lost_ = true;
    if (!lost_ && end_ && !ended_ && offset_ >= pending_.size()) {
      sink_.EndOfStream();
      ended_ = true;
    }
    if (!full || !actions_.empty()) continue;
    lock.unlock();
    sink_.Wait(std::chrono::milliseconds(200));
    lock.lock();
  }
}

}  // namespace tunelet::testing
