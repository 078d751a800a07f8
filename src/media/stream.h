// One open alias: a decoder, its resampler, a sink, and the thread that feeds the sink.
//
// Threads: every public member may be called from any thread; each takes the stream's lock. The
// playback thread holds the lock while it decodes and writes one chunk, and waits for the sink
// without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/command_parser.h"
#include "media/decoder.h"
#include "media/device.h"
#include "media/resampler.h"
#include "media/sink.h"

namespace tunelet::media {

class Stream {
 public:
  // Opens `path` through `openDecoder`, stopped at position 0. nullptr with `error` set when it cannot.
  static std::unique_ptr<Stream> Open(const std::string& path, const DecoderOpener& openDecoder,
                                      const Device::SinkFactory& makeSink, Result& error);
  ~Stream();  // Close()
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  Result Play();
  Result Pause();
  Result Stop();
  // kBadSeekTarget when `milliseconds` lies past the length.
  Result Seek(SeekTarget target, std::int64_t milliseconds);

  std::int64_t LengthMilliseconds();
  std::int64_t PositionMilliseconds();
  std::string_view Mode();  // "playing", "paused" or "stopped"

  // Stops the playback thread and waits for it. Later calls do nothing.
  void Close();

 private:
  enum class State { kStopped, kPlaying, kPaused };
  class CommandLock;

  Stream(std::unique_ptr<Decoder> decoder, std::unique_ptr<Resampler> resampler, std::unique_ptr<Sink> sink);

  void Run();
  bool PumpLocked();
  std::int64_t PositionFramesLocked();
  std::int64_t ToMilliseconds(std::int64_t frames) const;
  void DropQueuedLocked();
  void RestartAtLocked(std::int64_t frame);
  void FinishLocked();
  void LoseOutputLocked();

  const std::unique_ptr<Decoder> decoder_;
  const std::unique_ptr<Resampler> resampler_;
  const std::unique_ptr<Sink> sink_;
  const std::int64_t rate_;
  const std::int64_t channels_;
  const std::int64_t length_;     // decoder frames
  const std::size_t readFrames_;  // asked of the decoder each step

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> commandsWaiting_{0};  // the thread steps aside while commands wait for the lock

  // Under mutex_.
  State state_ = State::kStopped;
  std::int64_t base_ = 0;       // decoder frame the sink's PlayedFrames counts from
  bool frozen_ = false;         // the position is base_ alone: the sink's count means nothing now
  bool lost_ = false;           // the output went away; the next Play reconnects
  bool needSeek_ = false;       // the decoder must be moved to base_ before it is read again
  bool decoderDone_ = false;    // the decoder returned 0
  bool endSent_ = false;        // EndOfStream was given for what has been written
  std::int64_t written_ = 0;    // sink frames written since the last Drop
  std::vector<float> pending_;  // resampled frames not yet taken by the sink
  std::size_t pendingAt_ = 0;   // frames of pending_ already taken
  std::vector<float> chunk_;    // the decoder's output before resampling
  bool closing_ = false;

  std::thread thread_;
};

}  // namespace tunelet::media
