// PulseAudio output (PipeWire desktops serve it too): one context and one playback stream per sink,
// driven by libpulse's threaded main loop. Every call holds the main loop's lock only briefly and every
// wait for the server is bounded, so a server that dies or hangs never stalls the device.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "media/sink.h"

namespace tunelet::media {
namespace {

constexpr int kFrameBytes = kSinkChannels * static_cast<int>(sizeof(float));
// A local server answers in milliseconds; a wedged one must not hold a command for long.
constexpr pa_usec_t kTimingRefreshUs = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kConnectTimeoutUs = 1500 * PA_USEC_PER_MSEC;

// 200 ms queued rides out a loaded machine; the server asks for more every 40 ms, which keeps wake-ups
// few. Pause and flush act on the server at once (it rewinds its own buffer), so the queue length does
// not delay them.
constexpr std::uint32_t kTargetBytes = kSinkRate / 5 * kFrameBytes;
constexpr std::uint32_t kRequestBytes = kSinkRate / 25 * kFrameBytes;

class MainLoopLock {
 public:
  explicit MainLoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~MainLoopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainLoopLock(const MainLoopLock&) = delete;
  MainLoopLock& operator=(const MainLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

class PulseSink final : public Sink {
 public:
  PulseSink() = default;
  ~PulseSink() override;

  // Starts the main loop and connects a corked stream; false when no server answers in time.
  bool Start();

  std::int64_t Write(const float* interleaved, std::size_t frames) override;
  Result Play() override;
  void Pause() override;
  void Drop() override;
  void EndOfStream() override;
  std::int64_t PlayedFrames() override;
  void Wait(std::chrono::milliseconds timeout) override;
  void Wake() override;

 private:
  // All of these run with the main loop's lock held.
  bool Connect();
  void Disconnect();
  bool Ready() const;
  bool WaitFor(bool (PulseSink::*done)() const, pa_usec_t timeout);
  bool ContextSettled() const;
  bool StreamSettled() const;
  void MarkLost();
  void CancelDrain();
  void RequestTiming();
  std::int64_t HeardLocked();

  void Notify();

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnStreamEvent(pa_stream* stream, void* self);
  static void OnPlayingChanged(pa_stream* stream, void* self);
  static void OnStreamRequest(pa_stream* stream, std::size_t bytes, void* self);
  static void OnTimingUpdated(pa_stream* stream, int success, void* self);
  static void OnDrained(pa_stream* stream, int success, void* self);
  static void OnTimeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool timedOut_ = false;

  // Under the main loop's lock. Counts restart at each Drop.
  bool lost_ = false;
  bool corked_ = true;
  bool endOfStream_ = false;
  bool drained_ = false;
  pa_operation* drain_ = nullptr;
  pa_operation* timing_ = nullptr;  // a refresh of the timing account on its way
  std::int64_t written_ = 0;
  std::int64_t heard_ = 0;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool signalled_ = false;
};

PulseSink::~PulseSink() {
  if (loop_ == nullptr) return;
  {
    MainLoopLock lock(loop_);
    Disconnect();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool PulseSink::Start() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return false;
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return false;
  }
  MainLoopLock lock(loop_);
  return Connect();
}

bool PulseSink::Connect() {
  Disconnect();
  lost_ = false;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tunelet");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "tunelet");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tunelet", props);
  pa_proplist_free(props);
  if (context_ == nullptr) return false;
  pa_context_set_state_callback(context_, &PulseSink::OnContextState, this);
  // A player must never start a sound server of its own, nor wait for one to appear.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      !WaitFor(&PulseSink::ContextSettled, kConnectTimeoutUs) ||
      pa_context_get_state(context_) != PA_CONTEXT_READY) {
    Disconnect();
    return false;
  }

  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSinkRate, kSinkChannels};
  stream_ = pa_stream_new(context_, "Tunelet", &spec, nullptr);
  if (stream_ == nullptr) {
    Disconnect();
    return false;
  }
  pa_stream_set_state_callback(stream_, &PulseSink::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseSink::OnStreamRequest, this);
  pa_stream_set_latency_update_callback(stream_, &PulseSink::OnStreamEvent, this);
  pa_stream_set_underflow_callback(stream_, &PulseSink::OnPlayingChanged, this);
  pa_stream_set_started_callback(stream_, &PulseSink::OnPlayingChanged, this);

  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = kTargetBytes;
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = kRequestBytes;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0 ||
      !WaitFor(&PulseSink::StreamSettled, kConnectTimeoutUs) || !Ready()) {
    Disconnect();
    return false;
  }
  corked_ = true;
  endOfStream_ = false;
  drained_ = false;
  written_ = 0;
  heard_ = 0;
  return true;
}

void PulseSink::Disconnect() {
  CancelDrain();
  if (timing_ != nullptr) {
    pa_operation_cancel(timing_);
    pa_operation_unref(timing_);
    timing_ = nullptr;
  }
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
}

bool PulseSink::Ready() const {
  return !lost_ && stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY &&
         pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseSink::ContextSettled() const {
  const pa_context_state_t state = pa_context_get_state(context_);
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool PulseSink::StreamSettled() const {
  const pa_stream_state_t state = pa_stream_get_state(stream_);
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state) ||
         !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
}

// pa_threaded_mainloop_wait has no timeout of its own: a timer on the loop wakes it at the deadline.
bool PulseSink::WaitFor(bool (PulseSink::*done)() const, pa_usec_t timeout) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval deadline;
  pa_timeval_add(pa_gettimeofday(&deadline), timeout);
  timedOut_ = false;
  pa_time_event* timer = api->time_new(api, &deadline, &PulseSink::OnTimeout, this);
  while (!(this->*done)() && !timedOut_) pa_threaded_mainloop_wait(loop_);
  api->time_free(timer);
  return (this->*done)();
}

void PulseSink::MarkLost() {
  if (lost_) return;
  HeardLocked();  // the last account of what was heard before the server went away
  lost_ = true;
  Notify();
}

// The server's last account (read index less what the sink still holds) carried forward by the time
// since, while the stream plays; our own count of what was written turns that into frames since Drop.
std::int64_t PulseSink::HeardLocked() {
  if (!Ready()) return heard_;
  std::int64_t heard = written_;
  if (!drained_) {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    // Right after a flush the indices are stale until the server answers again.
    if (timing == nullptr || timing->write_index_corrupt || timing->read_index_corrupt) return heard_;
    // Automatic updates grow rare (up to 1.5 s apart); an account much older than a position poll is
    // renewed, without waiting for the answer.
    if (pa_timeval_age(&timing->timestamp) > kTimingRefreshUs && timing_ == nullptr) {
      timing_ = pa_stream_update_timing_info(stream_, &PulseSink::OnTimingUpdated, this);
    }
    std::int64_t heardIndex = timing->read_index / kFrameBytes -
                               static_cast<std::int64_t>(timing->sink_usec * kSinkRate / PA_USEC_PER_SEC);
    if (timing->playing && !corked_) {
      heardIndex +=
          static_cast<std::int64_t>(pa_timeval_age(&timing->timestamp) * kSinkRate / PA_USEC_PER_SEC);
    }
    const std::int64_t writeIndex = timing->write_index / kFrameBytes;
    heard = written_ - (writeIndex - std::clamp<std::int64_t>(heardIndex, 0, writeIndex));
  }
  heard_ = std::clamp(heard, heard_, written_);
  return heard_;
}

void PulseSink::OnTimingUpdated(pa_stream*, int, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (sink->timing_ == nullptr) return;
  pa_operation_unref(sink->timing_);
  sink->timing_ = nullptr;
}

void PulseSink::RequestTiming() {
  pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr);
  if (op != nullptr) pa_operation_unref(op);
}

std::int64_t PulseSink::Write(const float* interleaved, std::size_t frames) {
  MainLoopLock lock(loop_);
  if (!Ready()) {
    MarkLost();
    return -1;
  }
  const std::size_t writable = pa_stream_writable_size(stream_);
  if (writable == static_cast<std::size_t>(-1)) {
    MarkLost();
    return -1;
  }
  const std::size_t count = std::min(frames, writable / kFrameBytes);
  if (count == 0) return 0;
  if (pa_stream_write(stream_, interleaved, count * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    MarkLost();
    return -1;
  }
  written_ += static_cast<std::int64_t>(count);
  endOfStream_ = false;
  drained_ = false;
  CancelDrain();
  return static_cast<std::int64_t>(count);
}

Result PulseSink::Play() {
  MainLoopLock lock(loop_);
  // A new stream after a lost server starts an empty queue, so the heard count restarts as after a Drop.
  if (!Ready() && !Connect()) {
    lost_ = true;
    return Result::kNoAudioOutput;
  }
  if (corked_) {
    pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr);
    if (op != nullptr) pa_operation_unref(op);
    corked_ = false;
    RequestTiming();
  }
  // The tail of a file may be shorter than the start threshold.
  if (endOfStream_) {
    pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr);
    if (op != nullptr) pa_operation_unref(op);
  }
  return Result::kSuccess;
}

void PulseSink::Pause() {
  MainLoopLock lock(loop_);
  if (!Ready() || corked_) return;
  HeardLocked();
  pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr);
  if (op != nullptr) pa_operation_unref(op);
  corked_ = true;
  RequestTiming();
}

void PulseSink::Drop() {
  MainLoopLock lock(loop_);
  written_ = 0;
  heard_ = 0;
  endOfStream_ = false;
  drained_ = false;
  CancelDrain();
  if (!Ready()) return;
  pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr);
  if (op != nullptr) pa_operation_unref(op);
  RequestTiming();
}

void PulseSink::EndOfStream() {
  MainLoopLock lock(loop_);
  if (!Ready() || endOfStream_) return;
  endOfStream_ = true;
  pa_operation* trigger = pa_stream_trigger(stream_, nullptr, nullptr);
  if (trigger != nullptr) pa_operation_unref(trigger);
  // The drain's answer says everything written has been played out.
  CancelDrain();
  drain_ = pa_stream_drain(stream_, &PulseSink::OnDrained, this);
}

// A cancelled operation never calls back, so a drain of audio that a Drop discarded cannot mark the
// next queue as played.
void PulseSink::CancelDrain() {
  if (drain_ == nullptr) return;
  pa_operation_cancel(drain_);
  pa_operation_unref(drain_);
  drain_ = nullptr;
}

std::int64_t PulseSink::PlayedFrames() {
  MainLoopLock lock(loop_);
  return HeardLocked();
}

void PulseSink::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(wakeMutex_);
  wake_.wait_for(lock, timeout, [this] { return signalled_; });
  signalled_ = false;
}

void PulseSink::Wake() { Notify(); }

void PulseSink::Notify() {
  {
    std::lock_guard lock(wakeMutex_);
    signalled_ = true;
  }
  wake_.notify_all();
}

void PulseSink::OnContextState(pa_context* context, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) sink->MarkLost();
  pa_threaded_mainloop_signal(sink->loop_, 0);
}

void PulseSink::OnStreamState(pa_stream* stream, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) sink->MarkLost();
  pa_threaded_mainloop_signal(sink->loop_, 0);
}

void PulseSink::OnStreamEvent(pa_stream*, void* self) { static_cast<PulseSink*>(self)->Notify(); }

// Playback started or ran dry: a fresh account tells whether to carry the heard count forward.
void PulseSink::OnPlayingChanged(pa_stream*, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  sink->RequestTiming();
  sink->Notify();
}

void PulseSink::OnStreamRequest(pa_stream*, std::size_t, void* self) {
  static_cast<PulseSink*>(self)->Notify();
}

void PulseSink::OnDrained(pa_stream*, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (sink->drain_ == nullptr) return;
  pa_operation_unref(sink->drain_);
  sink->drain_ = nullptr;
  if (success && sink->endOfStream_) sink->drained_ = true;
  sink->Notify();
}

void PulseSink::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  sink->timedOut_ = true;
  pa_threaded_mainloop_signal(sink->loop_, 0);
}

}  // namespace

std::unique_ptr<Sink> MakePulseSink(Result& error) {
  auto sink = std::make_unique<PulseSink>();
  if (!sink->Start()) {
    error = Result::kNoAudioOutput;
    return nullptr;
  }
  return sink;
}

}  // namespace tunelet::media
