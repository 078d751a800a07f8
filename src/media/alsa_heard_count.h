// The ALSA sink's heard count, kept apart from the device: the sink tells it what the device took (sound,
// and silence after the end of the data), what the device said it still holds (snd_pcm_delay) and when,
// and it answers how many frames of sound have been heard. No ALSA call is made here.
//
// Threads: the playback thread makes every call but PlayedFrames, which any thread may make. What
// PlayedFrames reads is published under the count's own lock, a leaf: nothing else is taken under it.
//
// Invariants, between any two calls:
// - 0 <= heard <= written (frames of sound), and heard never goes back but by Forget.
// - The device took the written frames of sound and the silence of the gaps, each gap where it was
//   written among the sound; the count of sound heard skips the silence.
// - PlayedFrames never goes back but after Forget, never passes written, and stays short of the last
//   frame while the end of the data is written but not yet heard (the clock does not play frames the
//   device still holds).
//
// The end of the data: a device may keep its last frames until more follow (a resampler's history, a
// plugin's partial period, a server waiting for its start threshold again, which may be more than a
// period), so the sink writes silence after them, up to a whole buffer of it. The device must then say
// they have been played, or stop making progress for 2 s: an output that no longer plays, whose rest
// then counts as heard, as it would have without a look.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tunelet::media {

// What a look at the device found.
enum class AlsaLook {
  kNoDevice,  // none open, or lost: it says nothing
  kStill,     // not started or paused: nothing more is heard (some plugins' delay is not true then)
  kRunning,   // playing (or draining): what it holds is its delay
  kUnderrun,  // it ran dry: everything written has been played
};

class AlsaHeardCount {
 public:
  using Clock = std::chrono::steady_clock;

  // The open device's buffer and period, in frames.
  void SetDevice(std::int64_t bufferFrames, std::int64_t periodFrames);

  // The device took `frames` of sound; any end of the data is over.
  void Wrote(std::int64_t frames);
  // The data ended (once per end: a repeated call changes nothing); a buffer of silence may follow.
  void BeginEnd(Clock::time_point now);
  bool AtEnd() const { return end_; }
  bool EndUnheard() const { return end_ && heard_ < written_; }
  // Whether silence is still due after the end, and how much to write next: at most `room` frames and a
  // period (0 when none is due).
  bool WantsSilence() const { return EndUnheard() && padLeft_ > 0; }
  std::int64_t SilenceDue(std::int64_t room) const;
  void WroteSilence(std::int64_t frames);
  // Play: the device has its 2 s to make progress again from `now`.
  void Resumed(Clock::time_point now);

  // Takes in a look at the device (`delay`: snd_pcm_delay's answer while running, none when it failed)
  // and publishes the count for PlayedFrames, carried forward at `rate` while running.
  void Look(AlsaLook look, std::optional<std::int64_t> delay, bool playing, int rate, Clock::time_point now);
  // The device is gone: what it held at the last look was not heard. Publishes nothing by itself.
  void Lost();
  // The device threw away what it held (a pause it cannot make): only what was heard was written.
  void KeepOnlyHeard();
  // A Drop or a new device: the count starts again from 0.
  void Forget();

  std::int64_t Heard() const { return heard_; }
  std::int64_t Written() const { return written_; }

  // Any thread: the frames heard by `now`.
  std::int64_t PlayedFrames(Clock::time_point now);

 private:
  std::int64_t SoundFrames(std::int64_t deviceFrames) const;

  // The playback thread's own.
  std::int64_t bufferFrames_ = 0;
  std::int64_t periodFrames_ = 0;
  std::int64_t written_ = 0;  // frames of sound written: what the count counts
  std::int64_t heard_ = 0;
  std::int64_t delay_ = 0;  // what the device held at the last look
  bool end_ = false;
  // Silence written after an end: deviceWritten_ counts it too, gaps_ says where it lies (in device
  // frames) for the sound that may follow it, and padLeft_ is what the current end may still write.
  struct Gap {
    std::int64_t at;
    std::int64_t frames;
  };
  std::int64_t deviceWritten_ = 0;
  std::vector<Gap> gaps_;
  std::int64_t padLeft_ = 0;
  Clock::time_point progressAt_;  // when the count last moved (or the end or a resume began)

  // Under mutex_: frames heard at `at_`, going on with the clock while the device runs.
  std::mutex mutex_;
  std::int64_t heardAt_ = 0;
  std::int64_t writtenAt_ = 0;
  int rateAt_ = 0;
  bool running_ = false;
  bool ending_ = false;  // the last frames are written but not yet heard: the clock stops short of them
  Clock::time_point at_;
  std::int64_t reported_ = 0;
};

}  // namespace tunelet::media
