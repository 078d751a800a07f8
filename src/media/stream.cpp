#include "media/stream.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "media/probe.h"

namespace tunelet::media {
namespace {

// About 46 ms at 44.1 kHz: small enough that a command never waits long for the thread to let go of
// the lock, large enough that decoding stays cheap.
constexpr std::size_t kChunkFrames = 2048;

// A bound on each wait for the sink, in case a sink misses a wake-up; no busy loop.
constexpr std::chrono::milliseconds kSinkWait{50};

// Bounds that keep every frame and millisecond product far inside 64 bits and every frame no longer
// than a millisecond; a header that claims otherwise (a year of audio, a rate of a few hertz that
// would turn each frame into a second of sound) is a damaged one.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 1 << 20;
constexpr std::int64_t kMaxLengthFrames = std::int64_t{1} << 40;

}  // namespace

// Takes the stream's lock for one command; on release it tells the playback thread to look again.
class Stream::CommandLock {
 public:
  explicit CommandLock(Stream& stream) : stream_(stream) {
    ++stream_.commandsWaiting_;
    lock_ = std::unique_lock(stream_.mutex_);
    --stream_.commandsWaiting_;
  }
  ~CommandLock() {
    lock_.unlock();
    stream_.changed_.notify_all();
    stream_.sink_->Wake();
  }
  CommandLock(const CommandLock&) = delete;
  CommandLock& operator=(const CommandLock&) = delete;

 private:
  Stream& stream_;
  std::unique_lock<std::mutex> lock_;
};

std::unique_ptr<Stream> Stream::Open(const std::string& path, const DecoderOpener& openDecoder,
                                     const Device::SinkFactory& makeSink, Result& error) {
  std::unique_ptr<Decoder> decoder = OpenDecoder(path, error, openDecoder);
  if (!decoder) return nullptr;
  if (decoder->SampleRate() < kMinRate || decoder->SampleRate() > kMaxRate || decoder->Channels() < 1 ||
      decoder->Channels() > 8 || decoder->LengthFrames() < 0 || decoder->LengthFrames() > kMaxLengthFrames) {
    error = Result::kCorruptFile;
    return nullptr;
  }
  std::unique_ptr<Resampler> resampler = Resampler::Make(decoder->SampleRate(), decoder->Channels());
  if (!resampler) {
    error = Result::kCorruptFile;
    return nullptr;
  }
  std::unique_ptr<Sink> sink = makeSink ? makeSink(error) : nullptr;
  if (!sink) {
    if (error == Result::kSuccess) error = Result::kNoAudioOutput;
    return nullptr;
  }
  std::unique_ptr<Stream> stream(new Stream(std::move(decoder), std::move(resampler), std::move(sink)));
  try {
    stream->thread_ = std::thread(&Stream::Run, stream.get());
  } catch (const std::system_error&) {
    error = Result::kInternalError;
    return nullptr;
  }
  return stream;
}

Stream::Stream(std::unique_ptr<Decoder> decoder, std::unique_ptr<Resampler> resampler,
               std::unique_ptr<Sink> sink)
    : decoder_(std::move(decoder)),
      resampler_(std::move(resampler)),
      sink_(std::move(sink)),
      rate_(decoder_->SampleRate()),
      channels_(decoder_->Channels()),
      length_(decoder_->LengthFrames()),
      // A low rate reads fewer frames a step, so that each step resamples to about kChunkFrames.
      readFrames_(std::clamp<std::size_t>(kChunkFrames * static_cast<std::size_t>(rate_) / kSinkRate, 1,
                                          kChunkFrames)),
      chunk_(readFrames_ * static_cast<std::size_t>(channels_)) {}

Stream::~Stream() { Close(); }

void Stream::Close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  sink_->Wake();
  if (thread_.joinable()) thread_.join();
}

Result Stream::Play() {
  CommandLock lock(*this);
  if (lost_) {
    // Play connects the output again; until it can, the alias stays paused where it was heard.
    if (sink_->Play() != Result::kSuccess) return Result::kNoAudioOutput;
    DropQueuedLocked();
    lost_ = false;
    frozen_ = false;
    needSeek_ = true;
    state_ = State::kPlaying;
    return Result::kSuccess;
  }
  if (state_ == State::kPlaying) return Result::kSuccess;
  if (PositionFramesLocked() >= length_) {
    // At the end nothing is left to play; what a pause held of a release tail is let go.
    if (state_ == State::kPaused) FinishLocked();
    return Result::kSuccess;
  }
  const std::int64_t playedBefore = sink_->PlayedFrames();
  const std::int64_t heard = PositionFramesLocked();
  if (Result started = sink_->Play(); started != Result::kSuccess) return started;
  if (sink_->PlayedFrames() < playedBefore) {
    // The output went away while paused and Play connected it anew, counting from 0 and without what
    // was queued: go on from what had been heard.
    DropQueuedLocked();
    base_ = heard;
    needSeek_ = true;
  }
  state_ = State::kPlaying;
  return Result::kSuccess;
}

Result Stream::Pause() {
  CommandLock lock(*this);
  if (state_ == State::kPlaying) {
    sink_->Pause();
    decoder_->Pause();
  }
  state_ = State::kPaused;
  return Result::kSuccess;
}

Result Stream::Stop() {
  CommandLock lock(*this);
  if (state_ == State::kStopped) return Result::kSuccess;
  RestartAtLocked(PositionFramesLocked());
  return Result::kSuccess;
}

Result Stream::Seek(SeekTarget target, std::int64_t milliseconds) {
  CommandLock lock(*this);
  std::int64_t frame = 0;
  switch (target) {
    case SeekTarget::kStart:
      frame = 0;
      break;
    case SeekTarget::kEnd:
      frame = length_;
      break;
    case SeekTarget::kMilliseconds:
      if (milliseconds > ToMilliseconds(length_)) return Result::kBadSeekTarget;
      // The first frame whose whole millisecond is the target, so that the position then reads it.
      frame = std::min(length_, (milliseconds * rate_ + 999) / 1000);
      break;
  }
  RestartAtLocked(frame);
  return Result::kSuccess;
}

std::int64_t Stream::LengthMilliseconds() {
  CommandLock lock(*this);
  return ToMilliseconds(length_);
}

std::int64_t Stream::PositionMilliseconds() {
  CommandLock lock(*this);
  return ToMilliseconds(PositionFramesLocked());
}

std::string_view Stream::Mode() {
  CommandLock lock(*this);
  switch (state_) {
    case State::kPaused:
      return "paused";
    case State::kStopped:
      return "stopped";
    case State::kPlaying:
      // A release tail may still sound, but the file itself has been heard to its end.
      return PositionFramesLocked() >= length_ ? "stopped" : "playing";
  }
  return "stopped";
}

std::int64_t Stream::ToMilliseconds(std::int64_t frames) const { return frames * 1000 / rate_; }

std::int64_t Stream::PositionFramesLocked() {
  if (frozen_) return base_;
  const std::int64_t played = std::max<std::int64_t>(0, sink_->PlayedFrames());
  return std::min(length_, base_ + played * rate_ / kSinkRate);
}

void Stream::DropQueuedLocked() {
  sink_->Drop();
  written_ = 0;
  pending_.clear();
  pendingAt_ = 0;
  endSent_ = false;
}

void Stream::RestartAtLocked(std::int64_t frame) {
  sink_->Pause();
  DropQueuedLocked();
  base_ = frame;
  frozen_ = lost_;
  needSeek_ = true;
  state_ = State::kStopped;
}

void Stream::FinishLocked() {
  sink_->Pause();
  DropQueuedLocked();
  base_ = length_;
  frozen_ = false;
  state_ = State::kStopped;
}

void Stream::LoseOutputLocked() {
  base_ = PositionFramesLocked();
  DropQueuedLocked();
  frozen_ = true;
  lost_ = true;
  needSeek_ = true;
  state_ = State::kPaused;
  decoder_->Pause();
}

void Stream::Run() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    if (commandsWaiting_ > 0) {
      changed_.wait(lock, [this] { return commandsWaiting_ == 0 || closing_; });
      continue;
    }
    if (state_ != State::kPlaying) {
      changed_.wait(lock);
      continue;
    }
    if (PumpLocked()) continue;
    lock.unlock();
    sink_->Wait(kSinkWait);
    lock.lock();
  }
}

// One step of playback; false when nothing can be done until the sink has played some more.
bool Stream::PumpLocked() {
  if (needSeek_) {
    needSeek_ = false;
    decoderDone_ = !decoder_->Seek(base_);
    resampler_->Reset();
    pending_.clear();
    pendingAt_ = 0;
    endSent_ = false;
    return true;
  }
  const std::size_t pendingFrames = pending_.size() / kSinkChannels;
  if (pendingAt_ < pendingFrames) {
    const std::int64_t taken =
        sink_->Write(pending_.data() + pendingAt_ * kSinkChannels, pendingFrames - pendingAt_);
    if (taken < 0) {
      LoseOutputLocked();
      return true;
    }
    if (taken == 0) return false;
    pendingAt_ += static_cast<std::size_t>(taken);
    written_ += taken;
    endSent_ = false;
    return true;
  }
  if (!decoderDone_) {
    pending_.clear();
    pendingAt_ = 0;
    const std::size_t got = std::min(readFrames_, decoder_->Read(chunk_.data(), readFrames_));
    // A resampler failure ends the file where it is, as a decoder that stops decoding would.
    if (got == 0 || !resampler_->Convert(chunk_.data(), got, pending_)) {
      decoderDone_ = true;
      resampler_->Flush(pending_);
    }
    return true;
  }
  if (!endSent_) {
    sink_->EndOfStream();
    endSent_ = true;
    return true;
  }
  if (sink_->PlayedFrames() >= written_) {
    FinishLocked();
    return true;
  }
  return false;
}

}  // namespace tunelet::media
