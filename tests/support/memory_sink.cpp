#include "support/memory_sink.h"

#include <algorithm>

namespace tunelet::testing {

class MemorySink final : public media::Sink {
 public:
  explicit MemorySink(std::shared_ptr<MemorySinkControl> control) : control_(std::move(control)) {
    std::lock_guard lock(control_->mutex_);
    ++control_->made_;
    ++control_->alive_;
    control_->samples_.clear();
    control_->playing_ = false;
  }
  ~MemorySink() override {
    {
      std::lock_guard lock(control_->mutex_);
      --control_->alive_;
    }
    control_->changed_.notify_all();
  }
  MemorySink(const MemorySink&) = delete;
  MemorySink& operator=(const MemorySink&) = delete;

  int Rate() override {
    std::lock_guard lock(control_->mutex_);
    return control_->lost_ ? -1 : control_->rate_;
  }

  std::int64_t Write(const float* interleaved, std::size_t frames) override {
    std::int64_t taken = 0;
    {
      std::lock_guard lock(control_->mutex_);
      if (control_->lost_) return -1;
      const auto written = static_cast<std::int64_t>(control_->samples_.size() / media::kSinkChannels);
      taken = static_cast<std::int64_t>(frames);
      if (control_->capacity_ >= 0) taken = std::clamp<std::int64_t>(control_->capacity_ - written, 0, taken);
      control_->samples_.insert(control_->samples_.end(), interleaved,
                                interleaved + taken * media::kSinkChannels);
    }
    control_->changed_.notify_all();
    return taken;
  }

  media::Result Play() override {
    {
      std::lock_guard lock(control_->mutex_);
      if (control_->lost_) return media::Result::kNoAudioOutput;
      if (control_->reconnect_) {
        control_->samples_.clear();
        control_->reconnect_ = false;
      }
      control_->playing_ = true;
    }
    control_->changed_.notify_all();
    return media::Result::kSuccess;
  }

  void Pause() override {
    Update([](MemorySinkControl& c) { c.playing_ = false; });
  }

  void Drop() override {
    Update([](MemorySinkControl& c) {
      c.dropped_.swap(c.samples_);
      c.samples_.clear();
      ++c.drops_;
    });
  }

  void EndOfStream() override {
    Update([](MemorySinkControl& c) { ++c.endsOfStream_; });
  }

  std::int64_t PlayedFrames() override {
    std::lock_guard lock(control_->mutex_);
    return static_cast<std::int64_t>(control_->samples_.size() / media::kSinkChannels);
  }

  void Wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(control_->mutex_);
    control_->changed_.wait_for(lock, timeout, [this] { return control_->wake_; });
    control_->wake_ = false;
  }

  void Wake() override {
    Update([](MemorySinkControl& c) { c.wake_ = true; });
  }

 private:
  template <typename Change>
  void Update(Change change) {
    {
      std::lock_guard lock(control_->mutex_);
      change(*control_);
    }
    control_->changed_.notify_all();
  }

  std::shared_ptr<MemorySinkControl> control_;
};

std::vector<float> MemorySinkControl::Samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

std::vector<float> MemorySinkControl::DroppedSamples() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::int64_t MemorySinkControl::WrittenFrames() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(samples_.size() / media::kSinkChannels);
}

void MemorySinkControl::SetRate(int rate) {
  std::lock_guard lock(mutex_);
  rate_ = rate;
}

int MemorySinkControl::Rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

bool MemorySinkControl::Playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

int MemorySinkControl::SinksMade() const {
  std::lock_guard lock(mutex_);
  return made_;
}

int MemorySinkControl::SinksAlive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

int MemorySinkControl::Drops() const {
  std::lock_guard lock(mutex_);
  return drops_;
}

int MemorySinkControl::EndsOfStream() const {
  std::lock_guard lock(mutex_);
  return endsOfStream_;
}

void MemorySinkControl::SetCapacity(std::int64_t frames) {
  {
    std::lock_guard lock(mutex_);
    capacity_ = frames;
    wake_ = true;
  }
  changed_.notify_all();
}

void MemorySinkControl::LoseOutput() {
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    reconnect_ = true;
    wake_ = true;
  }
  changed_.notify_all();
}

void MemorySinkControl::RestoreOutput() {
  {
    std::lock_guard lock(mutex_);
    lost_ = false;
  }
  changed_.notify_all();
}

void MemorySinkControl::FailToOpen(bool fail) {
  std::lock_guard lock(mutex_);
  failToOpen_ = fail;
}

bool MemorySinkControl::WaitUntil(const std::function<bool(const MemorySinkControl&)>& done,
                                  std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done(*this)) return true;
    std::unique_lock lock(mutex_);
    // Short slices: `done` may also read the device, which does not signal this record.
    if (changed_.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return done(*this);
    }
  }
}

media::Device::SinkFactory MemorySinkFactory(std::shared_ptr<MemorySinkControl> control) {
  return [control](const std::string&, int, media::Result& error) -> std::unique_ptr<media::Sink> {
    {
      std::lock_guard lock(control->mutex_);
      if (control->failToOpen_) {
        error = media::Result::kNoAudioOutput;
        return nullptr;
      }
    }
    return std::make_unique<MemorySink>(control);
  };
}

}  // namespace tunelet::testing
