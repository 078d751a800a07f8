// The part the null and WAV-capture sinks share: a small queue emptied at real-time pace by the clock,
// with no thread of its own. Time is read whenever the writer calls the sink, and frames heard since
// its last call leave the queue in order.
//
// Threads: as sink.h says, one writer (the playback thread) makes the calls that move the queue, and
// any thread may call PlayedFrames, Rate and Wake; each takes the sink's own lock only briefly. Heard
// runs on the writer's thread, outside that lock, so that PlayedFrames never waits on what Heard does
// (a disk write); PlayedFrames counts what is due without handing it on.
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
  explicit PacedSink(int rate);

  int Rate() override;
  std::int64_t Write(const float* interleaved, std::size_t frames) override;
  Result Play() override;
  void Pause() override;
  void Drop() override;
  void EndOfStream() override {}
  std::int64_t PlayedFrames() override;
  void Wait(std::chrono::milliseconds timeout) override;
  void Wake() override;

 protected:
  // Frames as they are heard, in order, on the writer's thread, without the sink's lock. False when
  // they could not be kept (a full disk): the output then counts as lost.
  virtual bool Heard(const float* interleaved, std::size_t frames) = 0;

  // Hands on what is due by now; a subclass calls it from its destructor, so that what PlayedFrames
  // counted as heard is kept.
  void DeliverDue();

 private:
  using Clock = std::chrono::steady_clock;
  // Takes what is due by now out of the queue, into due_.
  void AdvanceLocked();
  // Hands due_ to Heard, without the lock; the writer's calls end with it.
  void HandOnDue();

  const int rate_;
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

  // The writer's own: frames taken out of the queue under the lock, not yet handed to Heard.
  std::vector<float> due_;
};

}  // namespace tunelet::media
