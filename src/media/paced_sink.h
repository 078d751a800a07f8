// The part the null and WAV-capture sinks share: a small queue emptied at real-time pace by the clock,
// with no thread of its own. Time is read whenever the sink is called, and frames heard since the last
// call leave the queue in order.
//
// Threads: every member takes the sink's own lock, so any thread may call any of them; Heard runs
// under that lock on whichever thread's call found the frames due.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/sink.h"
#include "media/wake_flag.h"

namespace tunelet::media {

class PacedSink : public Sink {
 public:
  PacedSink();

  std::int64_t Write(const float* interleaved, std::size_t frames) override;
  Result Play() override;
  void Pause() override;
  void Drop() override;
  void EndOfStream() override {}
  std::int64_t PlayedFrames() override;
  void Wait(std::chrono::milliseconds timeout) override;
  void Wake() override;

 protected:
  // Frames as they are heard, in order, under the sink's lock. False when they could not be kept
  // (a full disk): the output then counts as lost.
  virtual bool Heard(const float* interleaved, std::size_t frames) = 0;

 private:
  using Clock = std::chrono::steady_clock;
  void AdvanceLocked();

  std::mutex mutex_;
  WakeFlag wake_;

  std::vector<float> ring_;  // kQueueFrames frames
  std::size_t head_ = 0;     // first queued frame
  std::size_t queued_ = 0;
  std::int64_t played_ = 0;
  bool playing_ = false;
  bool lost_ = false;
  Clock::time_point last_;
  double carry_ = 0;  // a fraction of a frame due at the last advance
};

}  // namespace tunelet::media
