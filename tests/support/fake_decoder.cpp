#include "support/fake_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "media/probe.h"
#include "support/wav_writer.h"

namespace tunelet::testing {
namespace {

class FakeDecoder final : public media::Decoder {
 public:
  FakeDecoder(const FakeDecoderFixture& fixture, std::shared_ptr<FakeDecoderLog> log)
      : fixture_(fixture), log_(std::move(log)) {}

  int SampleRate() const override { return fixture_.rate; }
  int Channels() const override { return fixture_.channels; }
  std::int64_t LengthFrames() const override { return fixture_.lengthFrames; }

  std::size_t Read(float* out, std::size_t frames) override {
    if (fixture_.stuckAtFrame >= 0 && next_ >= fixture_.stuckAtFrame && log_) {
      std::unique_lock lock(log_->mutex);
      ++log_->stuckReads;
      log_->changed.notify_all();
      log_->changed.wait(lock, [this] { return log_->released; });
      --log_->stuckReads;
      return 0;
    }
    std::int64_t end = fixture_.lengthFrames + fixture_.tailFrames;
    if (fixture_.endsAtFrame >= 0) end = std::min(end, fixture_.endsAtFrame);
    const auto count =
        static_cast<std::size_t>(std::clamp<std::int64_t>(end - next_, 0, static_cast<std::int64_t>(frames)));
    for (std::size_t i = 0; i < count; ++i) {
      const float sample = FakeDecoderSample(fixture_, next_ + static_cast<std::int64_t>(i));
      std::fill_n(out + i * static_cast<std::size_t>(fixture_.channels), fixture_.channels, sample);
    }
    next_ += static_cast<std::int64_t>(count);
    return count;
  }

  bool Seek(std::int64_t frame) override {
    if (log_) {
      std::lock_guard lock(log_->mutex);
      ++log_->seeks;
      log_->lastSeek = frame;
    }
    next_ = frame;
    return frame >= 0 && frame <= fixture_.lengthFrames;
  }

  media::Result Prepare() override {
    if (log_) {
      std::lock_guard lock(log_->mutex);
      ++log_->prepares;
    }
    std::this_thread::sleep_for(fixture_.prepareTakes);
    return media::Result::kSuccess;
  }

  void Pause() override {
    if (!log_) return;
    std::lock_guard lock(log_->mutex);
    ++log_->pauses;
  }

 private:
  FakeDecoderFixture fixture_;
  std::shared_ptr<FakeDecoderLog> log_;
  std::int64_t next_ = 0;
};

}  // namespace

bool FakeDecoderLog::WaitForStuckRead() {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::seconds(10), [this] { return stuckReads > 0; });
}

void FakeDecoderLog::ReleaseReads() {
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
}

float FakeDecoderSample(const FakeDecoderFixture& fixture, std::int64_t frame) {
  return static_cast<float>(
      0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(frame) / fixture.rate));
}

std::unique_ptr<media::Decoder> MakeFakeDecoder(const FakeDecoderFixture& fixture,
                                                std::shared_ptr<FakeDecoderLog> log) {
  return std::make_unique<FakeDecoder>(fixture, std::move(log));
}

FakeDecoders::FakeDecoders()
    : mutex_(std::make_shared<std::mutex>()),
      fixtures_(std::make_shared<std::map<std::string, FakeDecoderFixture>>()),
      log_(std::make_shared<FakeDecoderLog>()) {}

media::DecoderOpener FakeDecoders::Opener() const {
  return [mutex = mutex_, fixtures = fixtures_, log = log_](
             const std::string& path, media::FileKind kind,
             media::Result& error) -> std::unique_ptr<media::Decoder> {
    {
      std::lock_guard lock(*mutex);
      auto found = fixtures->find(path);
      if (found != fixtures->end()) return MakeFakeDecoder(found->second, log);
    }
    return media::OpenKnownKind(path, kind, error);
  };
}

void FakeDecoders::Add(const std::filesystem::path& path, const FakeDecoderFixture& fixture) {
  WavFixture header;
  header.frames = 16;
  WriteWav(path, header);
  std::lock_guard lock(*mutex_);
  (*fixtures_)[path.string()] = fixture;
}

}  // namespace tunelet::testing
