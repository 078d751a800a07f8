#include "media/stream.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "media/probe.h"

namespace tunelet::media {
namespace {

// About 46 ms at 44.1 kHz: large enough that decoding stays cheap, small enough that the thread picks
// up a command soon after it was given.
constexpr std::size_t kChunkFrames = 2048;

// Frames decoded before they are handed to the sink in one Write (1.49 s at 44.1 kHz, more than the
// PulseAudio sink asks for at a time): every write to a sound server wakes its client library's
// thread, so few large ones keep wake-ups few.
constexpr std::size_t kWriteFrames = 65536;

// A bound on each wait for the sink, in case a sink misses a wake-up; sinks wake the thread when they
// take frames again, so this bound is rarely reached.
constexpr std::chrono::milliseconds kSinkWait{1000};

// A call to the sink returns in microseconds when its server or device answers, and a decoder's step
// in about a millisecond; one that has not returned in this time waits on a server or device that
// does not answer (or renders a burst of thousands of notes), and Close does not wait for it.
constexpr std::chrono::milliseconds kStuckAfter{5};

// A length that keeps every frame and millisecond product far inside 64 bits; a header that claims
// more (a year of audio) is a damaged one, as are rates and channel counts outside decoder.h's bounds.
constexpr std::int64_t kMaxLengthFrames = std::int64_t{1} << 40;

}  // namespace

std::int64_t Stream::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the playback thread picked up from the commands in one look.
struct Stream::Orders {
  bool closing = false;
  State state = State::kStopped;
  bool lost = false;
  bool restart = false;
  std::uint64_t restarts = 0;
  std::int64_t target = 0;  // base_: where a restart or a new connection goes on from
  bool quiet = false;
};

// Takes the stream's lock for one command that changes something, and wakes the playback thread
// wherever it waits: on the stream, or in the sink's Wait.
class Stream::CommandLock {
 public:
  explicit CommandLock(Stream& stream) : stream_(stream), lock_(stream.mutex_) {}
  ~CommandLock() {
    if (!stream_.closing_) stream_.sink_->Wake();
    lock_.unlock();
    stream_.changed_.notify_all();
  }
  CommandLock(const CommandLock&) = delete;
  CommandLock& operator=(const CommandLock&) = delete;

 private:
  Stream& stream_;
  std::unique_lock<std::mutex> lock_;
};

std::shared_ptr<Stream> Stream::Open(const std::string& path, const DecoderOpener& openDecoder,
                                     const SinkFactory& makeSink, Result& error) {
  std::unique_ptr<Decoder> decoder = OpenDecoder(path, error, openDecoder);
  if (!decoder) return nullptr;
  if (decoder->SampleRate() < kMinRate || decoder->SampleRate() > kMaxRate || decoder->Channels() < 1 ||
      decoder->Channels() > kMaxChannels || decoder->LengthFrames() < 0 ||
      decoder->LengthFrames() > kMaxLengthFrames) {
    error = Result::kCorruptFile;
    return nullptr;
  }
  std::unique_ptr<Sink> sink =
      makeSink ? makeSink(std::filesystem::path(path).filename().string(), decoder->SampleRate(), error)
               : nullptr;
  if (!sink) {
    if (error == Result::kSuccess) error = Result::kNoAudioOutput;
    return nullptr;
  }
  std::shared_ptr<Stream> stream(new Stream(std::move(decoder), std::move(sink)));
  try {
    // The thread keeps the stream alive, so that a thread let go by Close still has what it uses.
    stream->thread_ = std::thread([stream] { stream->Run(); });
  } catch (const std::system_error&) {
    error = Result::kInternalError;
    return nullptr;
  }
  return stream;
}

Stream::Stream(std::unique_ptr<Decoder> decoder, std::unique_ptr<Sink> sink)
    : decoder_(std::move(decoder)),
      sink_(std::move(sink)),
      lengthMs_(decoder_->LengthFrames() * 1000 / decoder_->SampleRate()),
      readFrames_(kChunkFrames),
      rate_(decoder_->SampleRate()),
      length_(decoder_->LengthFrames()),
      chunk_(kChunkFrames * static_cast<std::size_t>(decoder_->Channels())) {}

Stream::~Stream() {
  if (!thread_.joinable()) return;
  // The last owner may be the playback thread itself, ending.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    Close();
  }
}

void Stream::Close() {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  closed_ = true;
  closing_ = true;
  sink_->Wake();
  changed_.notify_all();
  while (!finished_) {
    const std::int64_t since = inCallSince_;
    if (since != 0 && NowNs() - since > std::chrono::nanoseconds(kStuckAfter).count()) {
      thread_.detach();
      return;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
  lock.unlock();
  thread_.join();
}

Result Stream::Play() {
  CommandLock lock(*this);
  // A lost output is connected again by the thread; until it answers, the position holds.
  if (lost_ || state_ == State::kPlaying) {
    state_ = State::kPlaying;
    return Result::kSuccess;
  }
  if (PositionFramesLocked() >= length_) {
    // At the end nothing is left to play; what a pause held of a release tail is let go.
    if (state_ == State::kPaused) RestartAtLocked(length_, State::kStopped);
    return Result::kSuccess;
  }
  state_ = State::kPlaying;
  return Result::kSuccess;
}

Result Stream::Pause() {
  CommandLock lock(*this);
  if (state_ == State::kPlaying) quietDecoder_ = true;
  state_ = State::kPaused;
  return Result::kSuccess;
}

Result Stream::Stop() {
  CommandLock lock(*this);
  if (state_ == State::kStopped) return Result::kSuccess;
  RestartAtLocked(PositionFramesLocked(), State::kStopped);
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
      if (milliseconds > lengthMs_) return Result::kBadSeekTarget;
      // The first frame whose whole millisecond is the target, so that the position then reads it.
      frame = std::min(length_, (milliseconds * rate_ + 999) / 1000);
      break;
  }
  RestartAtLocked(frame, State::kStopped);
  return Result::kSuccess;
}

std::int64_t Stream::LengthMilliseconds() { return lengthMs_; }

std::int64_t Stream::PositionMilliseconds() {
  std::lock_guard lock(mutex_);
  const std::int64_t frames = PositionFramesLocked();
  return frames >= length_ ? lengthMs_ : std::min(lengthMs_, ToMilliseconds(frames));
}

std::string_view Stream::Mode() {
  std::lock_guard lock(mutex_);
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
  if (frozen_ || closing_) return base_;
  if (sinkRate_ == 0) return base_;
  const std::int64_t played = std::max<std::int64_t>(0, sink_->PlayedFrames());
  return std::min(length_, base_ + played * rate_ / sinkRate_);
}

// The thread drops what is queued and moves the decoder; the position reads `frame` meanwhile.
void Stream::RestartAtLocked(std::int64_t frame, State state) {
  base_ = frame;
  frozen_ = true;
  ++restarts_;
  state_ = state;
}

void Stream::Run() {
  Abandonable([this] { decoder_->StartBackground(); });
  std::unique_lock lock(mutex_);
  for (;;) {
    const Orders orders = TakeOrdersLocked();
    if (orders.closing) break;
    const bool play = orders.state == State::kPlaying;
    if (!play && !sinkPlaying_ && !orders.restart && !orders.quiet) {
      changed_.wait(lock);
      continue;
    }
    lock.unlock();
    Carry(orders);
    if (play && sinkPlaying_ && !Pump()) sink_->Wait(kSinkWait);
    lock.lock();
  }
  lock.unlock();
  // A sink may say goodbye to its server or device here; Close does not wait for one that is stuck.
  Abandonable([this] {
    sink_.reset();
    decoder_.reset();
    resampler_.reset();
    // The thread decoded in a heap of its own; what it freed goes back to the system, so that a long
    // session of opens and closes does not keep growing.
    malloc_trim(0);
  });
  lock.lock();
  finished_ = true;
  lock.unlock();
  changed_.notify_all();
}

Stream::Orders Stream::TakeOrdersLocked() {
  Orders orders;
  orders.closing = closing_;
  orders.state = state_;
  orders.lost = lost_;
  orders.restarts = restarts_;
  orders.restart = !NoRestartPendingLocked();
  orders.target = base_;
  orders.quiet = std::exchange(quietDecoder_, false);
  return orders;
}

// Carries out what the commands asked for, in the order a listener hears it.
void Stream::Carry(const Orders& orders) {
  if (orders.restart) {
    Restart(orders.target);
    std::lock_guard lock(mutex_);
    restartsDone_ = orders.restarts;
    // The restart froze the position at its target until the queue was dropped; the sink now counts
    // from 0 at that base, so the position follows it again, unless the output is lost, whose count
    // means nothing until a new connection (StartSink thaws it then).
    if (NoRestartPendingLocked()) frozen_ = lost_;
  }
  if (orders.quiet) Abandonable([this] { decoder_->Pause(); });
  const bool play = orders.state == State::kPlaying;
  if (!play && sinkPlaying_) {
    Abandonable([this] { sink_->Pause(); });
    sinkPlaying_ = false;
  }
  if (play && !sinkPlaying_) StartSink(orders);
}

// Drops what the sink holds and has the decoder go on from `frame`.
void Stream::Restart(std::int64_t frame) {
  Abandonable([this] {
    if (sinkPlaying_) sink_->Pause();
    sink_->Drop();
  });
  sinkPlaying_ = false;
  written_ = 0;
  pending_.clear();
  pendingAt_ = 0;
  endSent_ = false;
  decoded_ = frame;
  decoderDone_ = !Abandonable([this, frame] { return decoder_->Seek(frame); });
  unreadable_ = decoderDone_ && decoder_->ReadFailed();
  if (resampler_) resampler_->Reset();
}

void Stream::StartSink(const Orders& orders) {
  if (!prepared_) {
    // A close given meanwhile spares the load.
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
    }
    if (Abandonable([this] { return decoder_->Prepare(); }) != Result::kSuccess) {
      LoseOutput();
      return;
    }
    prepared_ = true;
  }
  if (orders.lost) {
    // A new connection starts with an empty queue: go on from what had been heard.
    Restart(orders.target);
  } else if (unreadable_ && written_ == 0 && pending_.empty()) {
    // The file could not be read where its sound ended, and nothing of it is queued: read it again.
    Restart(decoded_);
  }
  std::int64_t heard = 0;
  {
    std::lock_guard lock(mutex_);
    heard = PositionFramesLocked();
  }
  const std::int64_t playedBefore = sink_->PlayedFrames();
  if (Abandonable([this] { return sink_->Play(); }) != Result::kSuccess) {
    LoseOutput();
    return;
  }
  sinkPlaying_ = true;
  if (orders.lost) {
    std::lock_guard lock(mutex_);
    lost_ = false;
    if (NoRestartPendingLocked()) frozen_ = false;
  } else if (sink_->PlayedFrames() < playedBefore) {
    GoOnAfterReconnect(heard);
  }
}

// The output counts from 0 again without what was queued (it went away while paused and Play connected
// it anew, or it came back at another rate): playback goes on from what had been heard.
void Stream::GoOnAfterReconnect(std::int64_t heard) {
  {
    std::lock_guard lock(mutex_);
    if (NoRestartPendingLocked()) base_ = heard;
  }
  Restart(heard);
  sinkPlaying_ = Abandonable([this] { return sink_->Play(); }) == Result::kSuccess;
}

// The output went away: the alias pauses where it was heard, and the next Play connects again.
void Stream::LoseOutput() {
  {
    std::lock_guard lock(mutex_);
    if (NoRestartPendingLocked()) base_ = PositionFramesLocked();
    frozen_ = true;
    lost_ = true;
    if (state_ == State::kPlaying) state_ = State::kPaused;
  }
  sinkPlaying_ = false;
  Abandonable([this] { decoder_->Pause(); });
}

// The sink's rate is known once it has connected, and a new connection may bring another; the
// resampler is made for it then. A synthesiser not yet heard renders at it instead.
void Stream::FollowSinkRate(int sinkRate) {
  if (!decoderRead_ && sinkRate != rate_ && Abandonable([&] { return decoder_->RenderAt(sinkRate); })) {
    const std::int64_t length = decoder_->LengthFrames();
    std::int64_t start = 0;
    {
      std::lock_guard lock(mutex_);
      // Rounded up, as a seek rounds, so that the position still reads the millisecond it read.
      base_ = std::min(length, (base_ * sinkRate + rate_ - 1) / rate_);
      rate_ = sinkRate;
      length_ = length;
      start = base_;
    }
    decoded_ = start;
    decoderDone_ = !Abandonable([this, start] { return decoder_->Seek(start); });
  } else if (written_ > 0 || pending_.size() > pendingAt_ * kSinkChannels) {
    // Frames made for the old rate: the sound goes on from where it was heard.
    std::int64_t heard = 0;
    {
      std::lock_guard lock(mutex_);
      heard = PositionFramesLocked();
    }
    GoOnAfterReconnect(heard);
  }
  resampler_ = Resampler::Make(static_cast<int>(rate_), decoder_->Channels(), sinkRate);
  // A low rate reads fewer frames a step, so that each step resamples to about kChunkFrames.
  readFrames_ =
      std::clamp<std::size_t>(kChunkFrames * static_cast<std::size_t>(rate_) / sinkRate, 1, kChunkFrames);
  std::lock_guard lock(mutex_);
  sinkRate_ = sinkRate;
  // A format the converter refuses ends the file where it is, as a decoder that stops decoding would.
  if (!resampler_) RestartAtLocked(length_, State::kStopped);
}

// One step of playback; false when nothing can be done until the sink has played some more.
bool Stream::Pump() {
  // Nothing is made for the sink before it knows its rate.
  const int sinkRate = sink_->Rate();
  if (sinkRate < 0) {
    LoseOutput();
    return true;
  }
  if (sinkRate == 0) return false;
  if (!resampler_ || resampler_->sinkRate() != sinkRate) {
    FollowSinkRate(sinkRate);
    return true;
  }
  const std::size_t pendingFrames = pending_.size() / kSinkChannels;
  const std::size_t unwritten = pendingFrames - pendingAt_;
  if (unwritten > 0 && (unwritten >= kWriteFrames || decoderDone_)) {
    const std::int64_t taken = Abandonable([&] {
      return sink_->Write(pending_.data() + pendingAt_ * kSinkChannels, pendingFrames - pendingAt_);
    });
    if (taken < 0) {
      LoseOutput();
      return true;
    }
    if (taken == 0) return false;
    pendingAt_ += static_cast<std::size_t>(taken);
    written_ += taken;
    endSent_ = false;
    return true;
  }
  if (!decoderDone_) {
    // What the sink took is dropped once it is at least as much as what is left to write, so that a
    // sink taking a little at a time does not move the rest of the block down after every take.
    if (pendingAt_ >= unwritten) {
      pending_.erase(pending_.begin(),
                     pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_ * kSinkChannels));
      pendingAt_ = 0;
    }
    decoderRead_ = true;
    const std::size_t got =
        std::min(readFrames_, Abandonable([this] { return decoder_->Read(chunk_.data(), readFrames_); }));
    decoded_ += static_cast<std::int64_t>(got);
    // A seek that started from an estimate has learnt its exact place: the position moves by the error.
    if (const std::int64_t moved = decoder_->TakeCorrection(); moved != 0) {
      decoded_ += moved;
      std::lock_guard lock(mutex_);
      if (NoRestartPendingLocked()) base_ += moved;
    }
    // A resampler failure ends the file where it is, as a decoder that stops decoding would.
    if (got == 0 || !resampler_->Convert(chunk_.data(), got, pending_)) {
      decoderDone_ = true;
      unreadable_ = got == 0 && decoder_->ReadFailed();
      resampler_->Flush(pending_);
    }
    return true;
  }
  if (!endSent_) {
    Abandonable([this] { sink_->EndOfStream(); });
    endSent_ = true;
    return true;
  }
  if (sink_->PlayedFrames() >= written_) {
    std::lock_guard lock(mutex_);
    if (NoRestartPendingLocked() && state_ == State::kPlaying) RestartAtLocked(SoundEnd(), State::kStopped);
    return true;
  }
  return false;
}

}  // namespace tunelet::media
