// Drives a Sink the way the device's playback thread does: one thread makes every call but PlayedFrames
// and Wake, writing until the sink is full, waiting, and giving EndOfStream once everything queued has
// been taken. For tests of real sinks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/sink.h"

namespace tunelet::testing {

// The rate real sinks are asked for in their tests; a sound server's sink may give them its own.
inline constexpr int kFeedRate = 44100;

// Interleaved stereo sine at `rate`.
std::vector<float> SineFrames(double frequency, double seconds, int rate = kFeedRate, float amplitude = 0.5f);

class SinkFeeder {
 public:
  explicit SinkFeeder(media::Sink& sink);
  ~SinkFeeder();
  SinkFeeder(const SinkFeeder&) = delete;
  SinkFeeder& operator=(const SinkFeeder&) = delete;

  // Appends frames to write; `end` calls EndOfStream once they are all taken.
  void Queue(const std::vector<float>& interleaved, bool end = true);
  // Runs `action` on the sink on the feeder's thread, as the device's playback thread carries out
  // commands, and returns once it has run.
  void Locked(const std::function<void(media::Sink&)>& action);
  // Discards what is still to be written, forgets a lost output and drops the sink's queue.
  void Drop();

  // Frames the sink has taken, and whether a Write or its rate reported the output lost.
  std::int64_t written();
  bool lost();
  // Polls PlayedFrames until it reaches `frames`; false at the timeout.
  bool WaitHeard(std::int64_t frames, std::chrono::milliseconds timeout);
  // Waits until a Write or the rate reports the output lost; false at the timeout.
  bool WaitLost(std::chrono::milliseconds timeout);
  // The sink's rate once it knows it (asked on the feeder's thread); 0 at the timeout.
  int WaitRate(std::chrono::milliseconds timeout);

 private:
  void Run();

  media::Sink& sink_;
  std::mutex mutex_;
  std::condition_variable ran_;
  std::vector<std::function<void(media::Sink&)>> actions_;
  std::uint64_t queuedActions_ = 0;
  std::uint64_t ranActions_ = 0;
  std::vector<float> pending_;
  std::size_t offset_ = 0;  // in samples
  bool end_ = false;
  bool ended_ = false;
  bool lost_ = false;
  bool quit_ = false;
  std::int64_t written_ = 0;
  std::thread thread_;
};

}  // namespace tunelet::testing
