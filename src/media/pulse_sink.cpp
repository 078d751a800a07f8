// PulseAudio output (PipeWire desktops serve it too): one context and one playback stream per sink,
// driven by libpulse's threaded main loop. Nothing here waits for the server: the connection is made by
// the main loop's thread and moves on in its callbacks, and every call holds the main loop's lock only
// while it reads or queues something (microseconds; no call waits on the lock across a round trip).
// A server that hangs leaves the sink taking no frames until it answers; one that refuses, closes the
// connection or lets libpulse's own reply timeout pass makes the output lost.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>

#include "media/reason_line.h"
#include "media/sink.h"
#include "media/wake_flag.h"

namespace tunelet::media {
namespace {

constexpr int kFrameBytes = kSinkChannels * static_cast<int>(sizeof(float));
// The account of the timing is renewed with each write (about once a second, in the same wake of
// libpulse's thread as the frames), and when a position is asked for and it is older than this, as
// while a stopped server asks for nothing; in between it is carried forward by the clock, which stays
// well within 50 ms of what is heard.
constexpr pa_usec_t kWriteRefreshUs = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kTimingRefreshUs = 1100 * PA_USEC_PER_MSEC;
// A renewal not answered in this time means a server that has stopped answering: the account is then
// carried no further, so that the position holds while nothing is heard.
constexpr pa_usec_t kAnswerUs = 100 * PA_USEC_PER_MSEC;

// Four seconds queued ride out a loaded machine; the server asks for more only once a second has been
// played, so that it, libpulse's thread and the playback thread each wake about once a second. Pause
// and flush act on the server at once (it rewinds its own buffer), and playback starts once half a
// second is queued, so the queue's length delays none of them. The sizes are given before the stream
// learns its sink's rate, so they are counted at 44.1 kHz: a request is then at most a second of sound.
constexpr int kUsualSinkRate = 44100;
constexpr std::uint32_t kTargetBytes = 4 * kUsualSinkRate * kFrameBytes;
constexpr std::uint32_t kRequestBytes = kUsualSinkRate * kFrameBytes;
constexpr std::uint32_t kStartBytes = kUsualSinkRate / 2 * kFrameBytes;

// What a volume control shows beside the stream: the player's name and icon, and the file played.
constexpr const char* kApplicationName = "ちゅーれっと";
constexpr const char* kIconName = "tunelet";

// The application's properties, on the client and on its stream alike.
void SetApplication(pa_proplist* props) {
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "tunelet");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kIconName);
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
}

// Sends an operation whose answer nothing waits for: the server carries it out in its turn.
void FireAndForget(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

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
  PulseSink(std::string mediaName, int rate) : mediaName_(std::move(mediaName)), askedRate_(rate) {}
  ~PulseSink() override;

  // Starts the main loop, whose thread then connects a corked stream; false when the loop cannot run.
  bool Start();

  int Rate() override;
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
  void Connect();
  void ConnectStream();
  void Disconnect();
  bool Ready() const;
  void Uncork();
  void MarkLost();
  // What Rate() answers, kept where the playback thread reads it without the lock: it asks before
  // every step, and would wait for libpulse's thread each time that thread wakes it.
  void ShowRate() { rateShown_.store(lost_ ? -1 : Ready() ? rate_ : 0, std::memory_order_relaxed); }
  std::string Address() const;
  void CancelDrain();
  void RequestTiming();
  // Asks for a fresh account, answered to OnTimingUpdated, when the last one is older than `limit`
  // and none is on its way.
  void RenewTimingOlderThan(pa_usec_t limit, pa_usec_t age);
  std::int64_t HeardLocked();

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnPlayingChanged(pa_stream* stream, void* self);
  static void OnStreamRequest(pa_stream* stream, std::size_t bytes, void* self);
  static void OnTimingUpdated(pa_stream* stream, int success, void* self);
  static void OnDrained(pa_stream* stream, int success, void* self);
  static void OnConnectDue(pa_mainloop_api* api, void* self);

  const std::string mediaName_;  // valid UTF-8, as properties must be
  const int askedRate_;          // the file's, as a hint to a server that could take any
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;

  // Under the main loop's lock. Counts restart at each Drop.
  bool ending_ = false;  // the sink is being destroyed: no new connection
  bool lost_ = false;
  bool playing_ = false;  // Play given and no Pause since; a stream that becomes ready then starts
  bool corked_ = true;
  bool endOfStream_ = false;
  bool drained_ = false;
  int rate_ = 0;                   // the stream's, once it is ready
  std::atomic<int> rateShown_{0};  // written under the lock, read without it
  pa_operation* drain_ = nullptr;
  pa_operation* timing_ = nullptr;  // a refresh of the timing account on its way
  pa_usec_t timingAskedAt_ = 0;     // the account's age when that refresh was asked for
  std::int64_t written_ = 0;
  std::int64_t heard_ = 0;
  ReasonLine reason_;

  WakeFlag wake_;
};

PulseSink::~PulseSink() {
  if (loop_ == nullptr) return;
  {
    MainLoopLock lock(loop_);
    ending_ = true;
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
  // libpulse reads its configuration (and may ask the X server) while it makes a context: the loop's
  // thread does that, not the caller's.
  MainLoopLock lock(loop_);
  pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_), &PulseSink::OnConnectDue, this);
  return true;
}

void PulseSink::OnConnectDue(pa_mainloop_api*, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (!sink->ending_) sink->Connect();
}

// Starts a connection; the callbacks take it on. A failure at any step makes the output lost.
void PulseSink::Connect() {
  Disconnect();
  lost_ = false;
  corked_ = true;
  endOfStream_ = false;
  drained_ = false;
  rate_ = 0;
  written_ = 0;
  heard_ = 0;
  pa_proplist* props = pa_proplist_new();
  SetApplication(props);
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kApplicationName, props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    MarkLost();
    return;
  }
  pa_context_set_state_callback(context_, &PulseSink::OnContextState, this);
  // A player must never start a sound server of its own, nor wait for one to appear.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) MarkLost();
  ShowRate();
}

void PulseSink::ConnectStream() {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(askedRate_), kSinkChannels};
  pa_proplist* props = pa_proplist_new();
  SetApplication(props);
  const char* name = mediaName_.empty() ? kApplicationName : mediaName_.c_str();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, name);
  stream_ = pa_stream_new_with_proplist(context_, name, &spec, nullptr, props);
  pa_proplist_free(props);
  if (stream_ == nullptr) {
    MarkLost();
    return;
  }
  pa_stream_set_state_callback(stream_, &PulseSink::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseSink::OnStreamRequest, this);
  pa_stream_set_underflow_callback(stream_, &PulseSink::OnPlayingChanged, this);
  pa_stream_set_started_callback(stream_, &PulseSink::OnPlayingChanged, this);

  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = kTargetBytes;
  attr.prebuf = kStartBytes;
  attr.minreq = kRequestBytes;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // The stream takes the rate of the sink it plays to, so that the server resamples nothing: where the
  // file's rate differs, the device's own resampler, better than the server's, converts it once.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) MarkLost();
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
  ShowRate();
}

bool PulseSink::Ready() const {
  return !lost_ && rate_ > 0 && stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY &&
         pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseSink::Uncork() {
  FireAndForget(pa_stream_cork(stream_, 0, nullptr, nullptr));
  corked_ = false;
  RequestTiming();
}

void PulseSink::MarkLost() {
  if (lost_) return;
  HeardLocked();  // the last account of what was heard before the server went away
  lost_ = true;
  // The reason first: asking for the address may set the context's error of its own.
  const std::string why =
      context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "no client could be made";
  reason_.Failed("PulseAudio at " + Address() + ": " + why);
  ShowRate();
  Wake();
}

// The server the connection tried last, as libpulse chose it.
std::string PulseSink::Address() const {
  if (const char* server = context_ != nullptr ? pa_context_get_server(context_) : nullptr) return server;
  const char* chosen = std::getenv("PULSE_SERVER");
  return chosen != nullptr && *chosen != '\0' ? chosen : "the default server";
}

// The server's last account (read index less what the sink still holds) carried forward by the time
// since, while the stream plays; our own count of what was written turns that into frames since Drop.
std::int64_t PulseSink::HeardLocked() {
  // Paused, the count holds where Pause left it: later accounts of the last moments before the cork
  // would only nudge it.
  if (!Ready() || corked_) return heard_;
  std::int64_t heard = written_;
  if (!drained_) {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    // Right after a flush the indices are stale until the server answers again.
    if (timing == nullptr || timing->write_index_corrupt || timing->read_index_corrupt) return heard_;
    // An account much older than a position poll is renewed, without waiting for the answer.
    pa_usec_t age = pa_timeval_age(&timing->timestamp);
    RenewTimingOlderThan(kTimingRefreshUs, age);
    if (timing_ != nullptr) age = std::min(age, timingAskedAt_ + kAnswerUs);
    std::int64_t heardIndex = timing->read_index / kFrameBytes -
                              static_cast<std::int64_t>(timing->sink_usec * rate_ / PA_USEC_PER_SEC);
    if (timing->playing && !corked_) heardIndex += static_cast<std::int64_t>(age * rate_ / PA_USEC_PER_SEC);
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

void PulseSink::RenewTimingOlderThan(pa_usec_t limit, pa_usec_t age) {
  if (age <= limit || timing_ != nullptr) return;
  timing_ = pa_stream_update_timing_info(stream_, &PulseSink::OnTimingUpdated, this);
  timingAskedAt_ = age;
}

void PulseSink::RequestTiming() { FireAndForget(pa_stream_update_timing_info(stream_, nullptr, nullptr)); }

int PulseSink::Rate() { return rateShown_.load(std::memory_order_relaxed); }

std::int64_t PulseSink::Write(const float* interleaved, std::size_t frames) {
  MainLoopLock lock(loop_);
  if (lost_) return -1;
  if (!Ready()) return 0;  // still connecting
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
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (timing != nullptr && !timing->write_index_corrupt && !timing->read_index_corrupt) {
    RenewTimingOlderThan(kWriteRefreshUs, pa_timeval_age(&timing->timestamp));
  }
  endOfStream_ = false;
  drained_ = false;
  CancelDrain();
  return static_cast<std::int64_t>(count);
}

Result PulseSink::Play() {
  MainLoopLock lock(loop_);
  playing_ = true;
  // A new stream after a lost server starts an empty queue, so the heard count restarts as after a Drop.
  if (lost_) Connect();
  if (!Ready()) return Result::kSuccess;  // the stream starts once it is ready
  if (corked_) Uncork();
  // The tail of a file may be shorter than the start threshold.
  if (endOfStream_) {
    FireAndForget(pa_stream_trigger(stream_, nullptr, nullptr));
  }
  return Result::kSuccess;
}

void PulseSink::Pause() {
  MainLoopLock lock(loop_);
  playing_ = false;
  if (!Ready() || corked_) return;
  HeardLocked();
  FireAndForget(pa_stream_cork(stream_, 1, nullptr, nullptr));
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
  FireAndForget(pa_stream_flush(stream_, nullptr, nullptr));
  RequestTiming();
}

void PulseSink::EndOfStream() {
  MainLoopLock lock(loop_);
  if (!Ready() || endOfStream_) return;
  endOfStream_ = true;
  FireAndForget(pa_stream_trigger(stream_, nullptr, nullptr));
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

void PulseSink::Wait(std::chrono::milliseconds timeout) { wake_.Wait(timeout); }

void PulseSink::Wake() { wake_.Notify(); }

void PulseSink::OnContextState(pa_context* context, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (!PA_CONTEXT_IS_GOOD(state)) {
    sink->MarkLost();
  } else if (state == PA_CONTEXT_READY && sink->stream_ == nullptr) {
    sink->ConnectStream();
  }
}

void PulseSink::OnStreamState(pa_stream* stream, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (!PA_STREAM_IS_GOOD(state)) {
    sink->MarkLost();
  } else if (state == PA_STREAM_READY) {
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    sink->rate_ = spec != nullptr ? static_cast<int>(spec->rate) : 0;
    if (sink->rate_ <= 0) {
      sink->MarkLost();
    } else {
      sink->reason_.Worked();
      if (sink->playing_ && sink->corked_) sink->Uncork();
      sink->ShowRate();  // before the wake, which the playback thread answers by asking for it
      sink->Wake();
    }
  }
}

// Playback started or ran dry: a fresh account tells whether to carry the heard count forward.
void PulseSink::OnPlayingChanged(pa_stream*, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  sink->RequestTiming();
  sink->Wake();
}

void PulseSink::OnStreamRequest(pa_stream*, std::size_t, void* self) {
  static_cast<PulseSink*>(self)->Wake();
}

void PulseSink::OnDrained(pa_stream*, int success, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (sink->drain_ == nullptr) return;
  pa_operation_unref(sink->drain_);
  sink->drain_ = nullptr;
  if (success && sink->endOfStream_) sink->drained_ = true;
  sink->Wake();
}

}  // namespace

std::unique_ptr<Sink> MakePulseSink(const std::string& mediaName, int rate, Result& error) {
  // Properties are UTF-8; a name from old archives keeps what it can.
  char* name = pa_utf8_filter(mediaName.c_str());
  auto sink = std::make_unique<PulseSink>(name != nullptr ? name : "", rate);
  pa_xfree(name);
  if (!sink->Start()) {
    error = Result::kNoAudioOutput;
    return nullptr;
  }
  return sink;
}

}  // namespace tunelet::media
