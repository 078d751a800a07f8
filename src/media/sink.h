// An audio output for one open alias. Each backend has its own file (null_sink.cpp, wav_sink.cpp,
// pulse_sink.cpp, alsa_sink.cpp) behind this face.
//
// Frames are interleaved 32-bit float at kSinkRate Hz with kSinkChannels channels; the device resamples
// every file to that.
//
// Threads: the device calls Write, Play, Pause, Drop and EndOfStream under its alias's lock, from the
// command thread or the alias's playback thread. Wait is called by the playback thread without the lock.
// PlayedFrames and Wake may be called from any thread at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/result.h"

namespace tunelet::media {

inline constexpr int kSinkRate = 44100;
inline constexpr int kSinkChannels = 2;

class Sink {
 public:
  virtual ~Sink() = default;

  // Queues up to `frames` frames without blocking; returns how many were taken (0 when full), or -1 when
  // the output has been lost (a sound server that went away).
  virtual std::int64_t Write(const float* interleaved, std::size_t frames) = 0;

  // Starts or resumes the heard sound. A sink starts paused. After a lost output, Play connects again;
  // it fails with a code when that is not possible yet.
  virtual Result Play() = 0;

  // Holds the heard sound where it is; queued frames stay queued.
  virtual void Pause() = 0;

  // Discards every queued frame that has not been heard; PlayedFrames restarts at 0.
  virtual void Drop() = 0;

  // No more frames follow for now: queued frames play out even below any start threshold.
  virtual void EndOfStream() = 0;

  // Frames heard since the sink was made or last dropped.
  virtual std::int64_t PlayedFrames() = 0;

  // Blocks until room may have been freed or frames heard, Wake is called, or `timeout` passes.
  virtual void Wait(std::chrono::milliseconds timeout) = 0;

  // Ends a Wait early.
  virtual void Wake() = 0;
};

// Makes the sink TUNELET_AUDIO asks for: unset or "auto" (PulseAudio, else ALSA, else the null sink
// with one line on standard error), "pulse", "alsa", "null" or "wav:PATH". nullptr with `error` set
// when it cannot.
std::unique_ptr<Sink> MakeSinkFromEnvironment(Result& error);

// The backends. Each returns nullptr with `error` set when its output cannot be opened.
std::unique_ptr<Sink> MakeNullSink();                           // paced at real time, heard by nobody
std::unique_ptr<Sink> MakeWavSink(const std::string& path, Result& error);  // paced; writes what is played
std::unique_ptr<Sink> MakePulseSink(Result& error);
std::unique_ptr<Sink> MakeAlsaSink(Result& error);

}  // namespace tunelet::media
