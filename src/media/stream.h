// One open alias: a decoder, its resampler, a sink, and the thread that feeds the sink.
//
// Threads: every public member may be called from any thread and returns at once: commands take the
// stream's lock only to read and change its state, and read the sink only through PlayedFrames. The
// playback thread alone calls the decoder and the sink's other members, without the lock, and takes
// the lock only to pick up what commands changed and to report what it did.
#pragma once

#include <algorithm>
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
#include "media/factories.h"
#include "media/resampler.h"
#include "media/sink.h"

namespace tunelet::media {

class Stream {
 public:
  // Opens `path` through `openDecoder`, stopped at position 0. nullptr with `error` set when it cannot.
  static std::shared_ptr<Stream> Open(const std::string& path, const DecoderOpener& openDecoder,
                                      const SinkFactory& makeSink, Result& error);
  ~Stream();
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

  // Ends playback. Waits for the playback thread unless it has been in one call for over 5 ms (a sound
  // server or device that does not answer, a burst of notes): that thread is let go and frees the
  // stream when the call returns. Later calls do nothing.
  void Close();

 private:
  enum class State { kStopped, kPlaying, kPaused };
  class CommandLock;
  struct Orders;

  Stream(std::unique_ptr<Decoder> decoder, std::unique_ptr<Sink> sink);

  // The playback thread.
  void Run();
  Orders TakeOrdersLocked();
  void Carry(const Orders& orders);
  bool Pump();
  void FollowSinkRate(int sinkRate);
  void LoseOutput();
  void Restart(std::int64_t frame);
  void StartSink(const Orders& orders);
  void GoOnAfterReconnect(std::int64_t heard);
  // Runs one call to the sink or the decoder (the outside world: a server, a device, a disk, a
  // synthesiser), marked as one that Close may abandon when it does not return.
  template <typename Call>
  auto Abandonable(const Call& call) {
    struct Marked {
      std::atomic<std::int64_t>& since;
      ~Marked() { since = 0; }
    } marked{inCallSince_};
    inCallSince_ = NowNs();
    return call();
  }
  // Under mutex_: the thread has carried out every restart the commands asked for, so base_ is where
  // the sink's count starts and the thread may move it.
  bool NoRestartPendingLocked() const { return restarts_ == restartsDone_; }
  static std::int64_t NowNs();

  // Where the sound ends: the length, or where the file could no longer be read.
  std::int64_t SoundEnd() const { return unreadable_ ? std::min(decoded_, length_) : length_; }
  std::int64_t PositionFramesLocked();
  std::int64_t ToMilliseconds(std::int64_t frames) const;
  void RestartAtLocked(std::int64_t frame, State state);

  // Used by the playback thread only, and freed by it when it ends.
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<Resampler> resampler_;  // made once the sink knows its rate, again when that changes
  std::unique_ptr<Sink> sink_;  // commands call PlayedFrames and Wake only, under mutex_ before closing_

  const std::int64_t lengthMs_;  // the file's length, whatever rate its frames are counted at
  std::size_t readFrames_;       // asked of the decoder each step

  std::mutex mutex_;
  std::condition_variable changed_;  // commands changed something, or the thread ended

  // Under mutex_; changed by the thread only, where a synthesiser takes the sink's rate before its
  // first frame.
  std::int64_t rate_;          // decoder frames a second
  std::int64_t length_;        // decoder frames
  std::int64_t sinkRate_ = 0;  // what the sink's PlayedFrames counts in; 0 before the sink knew

  // Under mutex_: what commands ask for and what the thread reports.
  State state_ = State::kStopped;
  std::int64_t base_ = 0;       // decoder frame the sink's PlayedFrames counts from
  bool frozen_ = false;         // the position is base_ alone: the sink's count means nothing now
  bool lost_ = false;           // the output went away; the next Play connects again
  std::uint64_t restarts_ = 0;  // each asks the thread to drop the queue and move the decoder to base_
  bool quietDecoder_ = false;   // the decoder is to silence its notes (a pause)
  bool closing_ = false;
  bool finished_ = false;  // the thread has freed everything and returns
  bool closed_ = false;

  // The playback thread's own.
  std::uint64_t restartsDone_ = 0;
  bool sinkPlaying_ = false;    // Play given to the sink and no Pause since
  bool prepared_ = false;       // the decoder's Prepare succeeded
  bool decoderDone_ = false;    // the decoder returned 0
  std::int64_t decoded_ = 0;    // the decoder frame its next Read gives
  bool unreadable_ = false;     // the decoder ended where the file could no longer be read
  bool decoderRead_ = false;    // Read has been called
  bool endSent_ = false;        // EndOfStream was given for what has been written
  std::int64_t written_ = 0;    // sink frames written since the last Drop
  std::vector<float> pending_;  // resampled frames not yet taken by the sink
  std::size_t pendingAt_ = 0;   // frames of pending_ already taken
  std::vector<float> chunk_;    // the decoder's output before resampling

  // When the thread entered its current call to the sink or the decoder (steady clock, in
  // nanoseconds), 0 outside one: Close lets go of a thread that has been in one too long.
  std::atomic<std::int64_t> inCallSince_{0};

  std::thread thread_;
};

}  // namespace tunelet::media
