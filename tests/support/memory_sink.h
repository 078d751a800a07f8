// An unpaced in-memory sink for tests: it takes everything at once and counts as played whatever it was
// given, so playback runs as fast as the decoder and no test waits in real time. Tests keep a
// MemorySinkControl to hold playback back (a capacity), to make the output go away, and to look at
// what the sink was given.
//
// Threads: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/device.h"
#include "media/sink.h"

namespace tunelet::testing {

class MemorySinkControl {
 public:
  // Frames written since the sink's last Drop, interleaved at Rate() with kSinkChannels.
  std::vector<float> Samples() const;
  // What the last Drop threw away: an alias that plays to its end drops what it played.
  std::vector<float> DroppedSamples() const;
  std::int64_t WrittenFrames() const;
  bool Playing() const;  // Play seen and no Pause since
  int SinksMade() const;
  int SinksAlive() const;
  int Drops() const;
  int EndsOfStream() const;

  // The sink takes at most `frames` frames after its last Drop and then reports itself full; a negative
  // value takes everything (the default). Changing it wakes a waiting writer.
  void SetCapacity(std::int64_t frames);

  // While lost, Write returns -1 and Play fails; Restore lets Play connect again. As a real output does,
  // the first Play after a loss starts anew: what was queued is gone and PlayedFrames restarts at 0.
  void LoseOutput();
  void RestoreOutput();

  // The rate the sinks take (44100 unless set), as an output's own rate; set while the output is lost,
  // it is the rate of the next connection.
  void SetRate(int rate);
  int Rate() const;

  // The next sinks the factory makes fail with kNoAudioOutput while this is set.
  void FailToOpen(bool fail);

  // Waits until `done` holds (checked whenever the sink changes) or `timeout` passes; says whether it held.
  bool WaitUntil(const std::function<bool(const MemorySinkControl&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  friend class MemorySink;
  friend media::Device::SinkFactory MemorySinkFactory(std::shared_ptr<MemorySinkControl> control);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<float> samples_;
  std::vector<float> dropped_;
  bool playing_ = false;
  bool lost_ = false;
  bool reconnect_ = false;  // the next successful Play starts anew
  bool failToOpen_ = false;
  bool wake_ = false;
  std::int64_t capacity_ = -1;
  int rate_ = 44100;
  int made_ = 0;
  int alive_ = 0;
  int drops_ = 0;
  int endsOfStream_ = 0;
};

// A factory for Device that makes memory sinks reporting to `control`. Tests open one alias at a time
// with it; every sink it makes shares the one record.
media::Device::SinkFactory MemorySinkFactory(std::shared_ptr<MemorySinkControl> control);

}  // namespace tunelet::testing
