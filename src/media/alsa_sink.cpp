// ALSA output on the `default` device, for machines without a sound server. The device is opened
// non-blocking and started by hand, so a new sink stays silent until Play; the heard count is what was
// written less what the device still holds (snd_pcm_delay).
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/sink.h"

namespace tunelet::media {
namespace {

constexpr unsigned kBufferUs = 200000;  // rides out a loaded machine
constexpr unsigned kPeriodUs = 40000;   // one wake-up per period while playing

class AlsaSink final : public Sink {
 public:
  AlsaSink() = default;
  ~AlsaSink() override;

  bool Open();

  std::int64_t Write(const float* interleaved, std::size_t frames) override;
  Result Play() override;
  void Pause() override;
  void Drop() override;
  void EndOfStream() override;
  std::int64_t PlayedFrames() override;
  void Wait(std::chrono::milliseconds timeout) override;
  void Wake() override;

 private:
  // With mutex_ held.
  bool Configure();
  void Close();
  bool Recover(int error);
  void StartIfReady();
  std::int64_t HeardLocked();

  std::mutex mutex_;
  snd_pcm_t* pcm_ = nullptr;
  int wakeFd_ = -1;
  snd_pcm_uframes_t bufferFrames_ = 0;
  snd_pcm_uframes_t periodFrames_ = 0;
  bool canPause_ = false;
  bool lost_ = false;
  bool playing_ = false;
  bool endOfStream_ = false;
  std::int64_t written_ = 0;
  std::int64_t heard_ = 0;
};

AlsaSink::~AlsaSink() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool AlsaSink::Open() {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return false;
  std::lock_guard lock(mutex_);
  return Configure();
}

bool AlsaSink::Configure() {
  Close();
  if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = kSinkRate;
  unsigned bufferUs = kBufferUs;
  unsigned periodUs = kPeriodUs;
  int dir = 0;
  bool ok = snd_pcm_hw_params_any(pcm_, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_FLOAT_LE) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm_, hw, kSinkChannels) >= 0 &&
            snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, &dir) >= 0 && rate == kSinkRate &&
            snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferUs, &dir) >= 0 &&
            snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodUs, &dir) >= 0 &&
            snd_pcm_hw_params(pcm_, hw) >= 0;
  if (ok) {
    snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames_);
    snd_pcm_hw_params_get_period_size(hw, &periodFrames_, &dir);
    canPause_ = snd_pcm_hw_params_can_pause(hw) != 0;
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t boundary = 0;
    // Never start on its own: Play and the start threshold below decide.
    ok = snd_pcm_sw_params_current(pcm_, sw) >= 0 && snd_pcm_sw_params_get_boundary(sw, &boundary) >= 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm_, sw, boundary) >= 0 &&
         snd_pcm_sw_params_set_avail_min(pcm_, sw, periodFrames_) >= 0 && snd_pcm_sw_params(pcm_, sw) >= 0;
  }
  if (!ok) {
    Close();
    return false;
  }
  lost_ = false;
  endOfStream_ = false;
  written_ = 0;
  heard_ = 0;
  return true;
}

void AlsaSink::Close() {
  if (pcm_ == nullptr) return;
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

// An underrun or a suspend is survivable; anything else means the device is gone.
bool AlsaSink::Recover(int error) {
  if (error == -EPIPE || error == -ESTRPIPE) {
    if (snd_pcm_recover(pcm_, error, 1) >= 0) return true;
  }
  heard_ = HeardLocked();
  lost_ = true;
  return false;
}

// Starts once a start threshold's worth is queued (less when the tail is all there is).
void AlsaSink::StartIfReady() {
  if (!playing_ || lost_) return;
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
  if (queued >= static_cast<snd_pcm_sframes_t>(bufferFrames_ - periodFrames_) || endOfStream_) {
    snd_pcm_start(pcm_);
  }
}

std::int64_t AlsaSink::HeardLocked() {
  if (pcm_ == nullptr || lost_) return heard_;
  const snd_pcm_state_t state = snd_pcm_state(pcm_);
  // Nothing more is heard before the start or while paused (and some plugins' delay is not yet true then).
  if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_XRUN && state != SND_PCM_STATE_DRAINING) {
    return heard_;
  }
  std::int64_t heard = written_;
  snd_pcm_sframes_t delay = 0;
  // After an underrun everything written has been played.
  if (state != SND_PCM_STATE_XRUN && snd_pcm_delay(pcm_, &delay) == 0 && delay > 0) heard -= delay;
  heard_ = std::clamp(heard, heard_, written_);
  return heard_;
}

std::int64_t AlsaSink::Write(const float* interleaved, std::size_t frames) {
  std::lock_guard lock(mutex_);
  if (pcm_ == nullptr || lost_) return -1;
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
  written_ += taken;
  endOfStream_ = false;
  StartIfReady();
  return taken;
}

Result AlsaSink::Play() {
  std::lock_guard lock(mutex_);
  if ((pcm_ == nullptr || lost_) && !Configure()) {
    lost_ = true;
    return Result::kNoAudioOutput;
  }
  playing_ = true;
  StartIfReady();
  return Result::kSuccess;
}

void AlsaSink::Pause() {
  std::lock_guard lock(mutex_);
  playing_ = false;
  if (pcm_ == nullptr || lost_ || snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return;
  HeardLocked();  // the count holds still from here on
  if (canPause_ && snd_pcm_pause(pcm_, 1) == 0) return;
  // A device that cannot pause loses what it holds; the count keeps what was heard.
  written_ = HeardLocked();
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
}

void AlsaSink::Drop() {
  std::lock_guard lock(mutex_);
  written_ = 0;
  heard_ = 0;
  endOfStream_ = false;
  if (pcm_ == nullptr || lost_) return;
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
}

void AlsaSink::EndOfStream() {
  std::lock_guard lock(mutex_);
  if (pcm_ == nullptr || lost_) return;
  endOfStream_ = true;
  StartIfReady();
}

std::int64_t AlsaSink::PlayedFrames() {
  std::lock_guard lock(mutex_);
  return HeardLocked();
}

// Polls the device only while it plays with little room left; otherwise nothing will free room soon, so
// it sleeps a period (while sound is heard) or the whole timeout, woken early by Wake.
void AlsaSink::Wait(std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds(1, pollfd{wakeFd_, POLLIN, 0});
  int waitMs = static_cast<int>(timeout.count());
  {
    std::lock_guard lock(mutex_);
    if (pcm_ != nullptr && !lost_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
      const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
      if (avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) < periodFrames_) {
        const int count = snd_pcm_poll_descriptors_count(pcm_);
        if (count > 0) {
          fds.resize(1 + static_cast<std::size_t>(count));
          snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned>(count));
        }
      } else {
        waitMs = std::min(waitMs, static_cast<int>(periodFrames_ * 1000 / kSinkRate) + 1);
      }
    }
  }
  ::poll(fds.data(), fds.size(), waitMs);
  if (fds[0].revents & POLLIN) {
    eventfd_t drained;
    eventfd_read(wakeFd_, &drained);
  }
}

void AlsaSink::Wake() { eventfd_write(wakeFd_, 1); }

// The device reports a failure by its result code. The library's own lines would only clutter the
// terminal, once for every file opened where no output exists (auto tries ALSA on each open).
void IgnoreLibraryError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<Sink> MakeAlsaSink(Result& error) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(IgnoreLibraryError); });
  auto sink = std::make_unique<AlsaSink>();
  if (!sink->Open()) {
    error = Result::kNoAudioOutput;
    return nullptr;
  }
  return sink;
}

}  // namespace tunelet::media
