// ALSA output on the `default` device, for machines without a sound server. The playback thread alone
// calls ALSA once the device is open; the heard count and the silence after the end of the data are
// AlsaHeardCount's, fed with what this sink writes and what it sees of the device.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "media/alsa_heard_count.h"
#include "media/reason_line.h"
#include "media/sink.h"

namespace tunelet::media {
namespace {

using Clock = std::chrono::steady_clock;

// A second rides out a loaded machine (about as much as most cards hold), and the playback thread
// wakes when a quarter of it is free, four times a second; pause and a drop act on the device at once,
// and playback starts once the buffer is full but for a period, which a decoder fills in milliseconds.
// The period stays short: behind the pulse plugin, PipeWire takes it as its own step, and with periods
// of 100 ms or more the heard count ran up to 90 ms ahead of what it played.
constexpr unsigned kBufferUs = 1000000;
constexpr unsigned kPeriodUs = 40000;
constexpr const char* kDeviceName = "default";
constexpr std::chrono::seconds kOpenTimeout{2};
constexpr int kEndLookMs = 10;  // the shortest sleep while waiting for the last frames

// The sink says why the device failed in one line of its own. The library's own lines would only
// clutter the terminal, once for every file opened where no output exists.
void IgnoreLibraryError(const char*, int, const char*, int, const char*, ...) {}

struct PcmDevice {
  snd_pcm_t* pcm = nullptr;
  unsigned rate = 0;
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  snd_pcm_uframes_t wakeFrames = 0;  // free room that wakes the playback thread
  bool canPause = false;
  std::string failure;  // when pcm is null: the ALSA call that failed and ALSA's reason
};

void CloseDevice(snd_pcm_t* pcm) {
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
}

// One step of the set-up: true when the call worked, else its name and ALSA's reason are kept.
bool Did(PcmDevice& device, const char* call, int result) {
  if (result >= 0) return true;
  device.failure = std::string(call) + ": " + snd_strerror(result);
  return false;
}

// Opening: a thread of the sink's own opens the device, since a plugin may block for long on a server
// that does not answer; an open not finished within 2 s counts as an unreachable output, and that thread
// closes what it opened when its call returns. The device is opened non-blocking and started by hand,
// so a new sink stays silent until Play.
//
// Opens and sets up the device at `rate` if it has it, else at the nearest rate it has: the plug
// layer's resampler stays out, so the device's own resampler does the only conversion. False (with
// nothing left open and the failure told) when it cannot.
bool OpenDevice(unsigned rate, PcmDevice& device) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(IgnoreLibraryError); });
  snd_pcm_t* pcm = nullptr;
  if (!Did(device, "snd_pcm_open",
           snd_pcm_open(&pcm, kDeviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK)))
    return false;
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned bufferUs = kBufferUs;
  unsigned periodUs = kPeriodUs;
  int dir = 0;
  bool ok =
      Did(device, "snd_pcm_hw_params_any", snd_pcm_hw_params_any(pcm, hw)) &&
      Did(device, "snd_pcm_hw_params_set_access",
          snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) &&
      Did(device, "snd_pcm_hw_params_set_format",
          snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE)) &&
      Did(device, "snd_pcm_hw_params_set_channels", snd_pcm_hw_params_set_channels(pcm, hw, kSinkChannels)) &&
      Did(device, "snd_pcm_hw_params_set_rate_resample", snd_pcm_hw_params_set_rate_resample(pcm, hw, 0)) &&
      Did(device, "snd_pcm_hw_params_set_rate_near", snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir)) &&
      Did(device, "snd_pcm_hw_params_set_buffer_time_near",
          snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &dir)) &&
      Did(device, "snd_pcm_hw_params_set_period_time_near",
          snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir)) &&
      Did(device, "snd_pcm_hw_params", snd_pcm_hw_params(pcm, hw));
  if (ok) {
    snd_pcm_hw_params_get_buffer_size(hw, &device.bufferFrames);
    snd_pcm_hw_params_get_period_size(hw, &device.periodFrames, &dir);
    device.canPause = snd_pcm_hw_params_can_pause(hw) != 0;
    device.rate = rate;
    device.wakeFrames = std::clamp<snd_pcm_uframes_t>(rate / 4, device.periodFrames,
                                                      std::max(device.periodFrames, device.bufferFrames / 2));
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t boundary = 0;
    // Never start on its own: Play and the start threshold below decide.
    ok = Did(device, "snd_pcm_sw_params_current", snd_pcm_sw_params_current(pcm, sw)) &&
         Did(device, "snd_pcm_sw_params_get_boundary", snd_pcm_sw_params_get_boundary(sw, &boundary)) &&
         Did(device, "snd_pcm_sw_params_set_start_threshold",
             snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary)) &&
         Did(device, "snd_pcm_sw_params_set_avail_min",
             snd_pcm_sw_params_set_avail_min(pcm, sw, device.periodFrames)) &&
         Did(device, "snd_pcm_sw_params", snd_pcm_sw_params(pcm, sw));
  }
  if (!ok) {
    CloseDevice(pcm);
    return false;
  }
  device.pcm = pcm;
  return true;
}

// One open in progress, shared with the thread that makes it, so that an open given up on is closed
// by that thread once its call returns.
struct Opening {
  explicit Opening(int wakeFd) : wakeFd(::dup(wakeFd)) {}
  ~Opening() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

  std::mutex mutex;
  bool done = false;
  bool abandoned = false;
  PcmDevice device;  // pcm is null when the open failed
  const int wakeFd;
};

class AlsaSink final : public Sink {
 public:
  explicit AlsaSink(int rate);
  ~AlsaSink() override;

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
  // The playback thread's own.
  void BeginOpening();
  bool TakeOverOpenedDevice();  // false while the device is not there (yet)
  void Close();
  bool Recover(int error);
  void StartIfReady();
  void Publish();
  void MarkLost(const std::string& why);
  void PadTheEnd();

  const unsigned askedRate_;  // the file's: the device plays it untouched where it can
  snd_pcm_t* pcm_ = nullptr;
  int rate_ = 0;  // the device's, once it is open
  std::shared_ptr<Opening> opening_;
  Clock::time_point openingSince_;
  int wakeFd_ = -1;
  snd_pcm_uframes_t bufferFrames_ = 0;
  snd_pcm_uframes_t periodFrames_ = 0;
  snd_pcm_uframes_t wakeFrames_ = 0;
  bool canPause_ = false;
  ReasonLine reason_;
  bool lost_ = false;
  bool playing_ = false;
  std::vector<float> silence_;  // a period of it, for the end of the data
  AlsaHeardCount count_;        // PlayedFrames reads it from any thread
};

AlsaSink::AlsaSink(int rate) : askedRate_(static_cast<unsigned>(rate)) {}

AlsaSink::~AlsaSink() {
  Close();
  if (opening_) {
    std::lock_guard lock(opening_->mutex);
    opening_->abandoned = true;
    if (opening_->done && opening_->device.pcm != nullptr) CloseDevice(opening_->device.pcm);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool AlsaSink::Start() {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return false;
  BeginOpening();
  return opening_ != nullptr;
}

void AlsaSink::BeginOpening() {
  auto opening = std::make_shared<Opening>(wakeFd_);
  try {
    std::thread([opening, rate = askedRate_] {
      PcmDevice device;
      OpenDevice(rate, device);
      std::lock_guard lock(opening->mutex);
      if (opening->abandoned) {
        if (device.pcm != nullptr) CloseDevice(device.pcm);
        return;
      }
      opening->device = device;
      opening->done = true;
      eventfd_write(opening->wakeFd, 1);
    }).detach();
  } catch (const std::system_error& error) {
    MarkLost(std::string("no thread to open it: ") + error.what());
    return;
  }
  opening_ = std::move(opening);
  openingSince_ = Clock::now();
}

// Takes over a device the opening thread has finished with; an open that failed or took too long is a
// lost output.
bool AlsaSink::TakeOverOpenedDevice() {
  if (lost_) return false;
  if (pcm_ != nullptr) return true;
  if (!opening_) return false;
  std::string failure;
  {
    std::lock_guard lock(opening_->mutex);
    if (!opening_->done) {
      if (Clock::now() - openingSince_ < kOpenTimeout) return false;
      opening_->abandoned = true;
      failure = "snd_pcm_open did not return within " + std::to_string(kOpenTimeout.count()) + " s";
    } else if (opening_->device.pcm == nullptr) {
      failure = opening_->device.failure;
    } else {
      pcm_ = opening_->device.pcm;
      rate_ = static_cast<int>(opening_->device.rate);
      bufferFrames_ = opening_->device.bufferFrames;
      periodFrames_ = opening_->device.periodFrames;
      wakeFrames_ = opening_->device.wakeFrames;
      canPause_ = opening_->device.canPause;
      opening_->device.pcm = nullptr;
      silence_.assign(periodFrames_ * kSinkChannels, 0.0f);
      count_.SetDevice(static_cast<std::int64_t>(bufferFrames_), static_cast<std::int64_t>(periodFrames_));
    }
  }
  opening_.reset();
  if (!failure.empty()) {
    MarkLost(failure);
    return false;
  }
  reason_.Worked();
  return true;
}

int AlsaSink::Rate() { return TakeOverOpenedDevice() ? rate_ : lost_ ? -1 : 0; }

void AlsaSink::Close() {
  if (pcm_ == nullptr) return;
  CloseDevice(pcm_);
  pcm_ = nullptr;
  rate_ = 0;
}

void AlsaSink::MarkLost(const std::string& why) {
  if (lost_) return;
  lost_ = true;
  reason_.Failed(std::string("ALSA device ") + kDeviceName + ": " + why);
  opening_.reset();
  count_.Lost();
  Publish();
}

// An underrun or a suspend is survivable; anything else means the device is gone.
bool AlsaSink::Recover(int error) {
  if (error == -EPIPE || error == -ESTRPIPE) {
    if (snd_pcm_recover(pcm_, error, 1) >= 0) return true;
  }
  MarkLost(std::string("snd_pcm_writei: ") + snd_strerror(error));
  return false;
}

// Starts once a start threshold's worth is queued (less when the tail is all there is).
void AlsaSink::StartIfReady() {
  if (!playing_ || !TakeOverOpenedDevice()) return;
  const snd_pcm_state_t state = snd_pcm_state(pcm_);
  if (state == SND_PCM_STATE_PAUSED) {
    snd_pcm_pause(pcm_, 0);
    return;
  }
  if (state != SND_PCM_STATE_PREPARED) return;
  const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
  if (avail < 0) return;
  const auto queued = static_cast<snd_pcm_sframes_t>(bufferFrames_) - avail;
  if (queued <= 0) return;
  if (queued >= static_cast<snd_pcm_sframes_t>(bufferFrames_ - periodFrames_) || count_.AtEnd()) {
    snd_pcm_start(pcm_);
  }
}

// Looks at the device and publishes what was heard.
void AlsaSink::Publish() {
  AlsaLook look = AlsaLook::kNoDevice;
  std::optional<std::int64_t> delay;
  if (pcm_ != nullptr && !lost_) {
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    look = AlsaLook::kStill;
    if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING) {
      look = AlsaLook::kRunning;
      snd_pcm_sframes_t frames = 0;
      if (snd_pcm_delay(pcm_, &frames) == 0) delay = frames;
    } else if (state == SND_PCM_STATE_XRUN) {
      look = AlsaLook::kUnderrun;
    }
  }
  count_.Look(look, delay, playing_, rate_, Clock::now());
}

std::int64_t AlsaSink::Write(const float* interleaved, std::size_t frames) {
  if (!TakeOverOpenedDevice()) return lost_ ? -1 : 0;
  // Some plugins (pulse) start on a full buffer whatever the start threshold says, so nothing is queued
  // on a device that has not been started yet until Play.
  if (!playing_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) return 0;
  snd_pcm_sframes_t taken = snd_pcm_writei(pcm_, interleaved, frames);
  if (taken == -EAGAIN) return 0;
  if (taken < 0) {
    if (!Recover(static_cast<int>(taken))) return -1;
    taken = snd_pcm_writei(pcm_, interleaved, frames);
    if (taken == -EAGAIN) return 0;
    if (taken < 0) {
      Recover(static_cast<int>(taken));
      return lost_ ? -1 : 0;
    }
  }
  count_.Wrote(taken);
  StartIfReady();
  Publish();
  return taken;
}

// The end of the data: writes the silence the count wants after the last frames of sound while the
// device runs, without blocking, as far as it has room.
void AlsaSink::PadTheEnd() {
  if (!playing_ || lost_ || pcm_ == nullptr || !count_.WantsSilence()) return;
  if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return;
  while (count_.WantsSilence()) {
    // No more than there is room for: a write larger than that takes nothing.
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail <= 0) return;
    const snd_pcm_sframes_t taken =
        snd_pcm_writei(pcm_, silence_.data(), static_cast<snd_pcm_uframes_t>(count_.SilenceDue(avail)));
    // A full device takes more later; any failure is for the next Write or the state to tell.
    if (taken <= 0) return;
    count_.WroteSilence(taken);
  }
}

Result AlsaSink::Play() {
  playing_ = true;
  count_.Resumed(Clock::now());
  if (lost_) {
    // A new device counts from 0, as after a Drop.
    Close();
    lost_ = false;
    count_.Forget();
    BeginOpening();
    Publish();
    return Result::kSuccess;
  }
  StartIfReady();
  PadTheEnd();
  Publish();
  return Result::kSuccess;
}

void AlsaSink::Pause() {
  playing_ = false;
  if (!TakeOverOpenedDevice() || snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return;
  Publish();  // the count holds still from here on
  if (!canPause_ || snd_pcm_pause(pcm_, 1) != 0) {
    // A device that cannot pause loses what it holds; the count keeps what was heard.
    count_.KeepOnlyHeard();
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
  }
  Publish();
}

void AlsaSink::Drop() {
  count_.Forget();
  if (TakeOverOpenedDevice()) {
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
  }
  Publish();
}

void AlsaSink::EndOfStream() {
  if (!TakeOverOpenedDevice()) return;
  count_.BeginEnd(Clock::now());
  StartIfReady();
  PadTheEnd();
  Publish();
}

std::int64_t AlsaSink::PlayedFrames() { return count_.PlayedFrames(Clock::now()); }

// Sleeps until the room for the next write is free (while sound is heard) or for the whole timeout,
// woken early by Wake or by the end of an open. A timer, not the device's poll, which wakes once a
// period. Pads the end first.
void AlsaSink::Wait(std::chrono::milliseconds timeout) {
  PadTheEnd();
  pollfd wake{wakeFd_, POLLIN, 0};
  int waitMs = static_cast<int>(timeout.count());
  if (pcm_ == nullptr && opening_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(openingSince_ + kOpenTimeout - Clock::now());
    waitMs = std::min(waitMs, std::max(1, static_cast<int>(left.count()) + 1));
  } else if (TakeOverOpenedDevice() && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    const auto room = static_cast<snd_pcm_sframes_t>(wakeFrames_);
    const snd_pcm_sframes_t missing = avail >= 0 && avail < room ? room - avail : room;
    waitMs = std::min(waitMs, static_cast<int>(missing * 1000 / rate_) + 1);
    // At the end the count waits for the device, so it looks again when the last frames are due.
    if (count_.EndUnheard()) {
      const auto dueMs = static_cast<int>((count_.Written() - count_.Heard()) * 1000 / rate_) + 5;
      waitMs = std::min(waitMs, std::max(dueMs, kEndLookMs));
    }
  }
  ::poll(&wake, 1, waitMs);
  if (wake.revents & POLLIN) {
    eventfd_t drained;
    eventfd_read(wakeFd_, &drained);
  }
  Publish();
}

void AlsaSink::Wake() { eventfd_write(wakeFd_, 1); }

}  // namespace

std::unique_ptr<Sink> MakeAlsaSink(int rate, Result& error) {
  auto sink = std::make_unique<AlsaSink>(rate);
  if (!sink->Start()) {
    error = Result::kNoAudioOutput;
    return nullptr;
  }
  return sink;
}

}  // namespace tunelet::media
