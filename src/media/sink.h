// An audio output for one open alias. Each backend has its own file (null_sink.cpp, wav_sink.cpp,
// pulse_sink.cpp, alsa_sink.cpp) behind this face.
//
// Frames are interleaved 32-bit float at kSinkRate Hz with kSinkChannels channels; the device resamples
// every file to that.
//
// Threads: Write, Play, Pause, Drop, EndOfStream and Wait are called by the alias's playback thread
// alone, never under the alias's lock; they may take as long as the backend needs (an ALSA plugin can
// block), and commands never wait for them. PlayedFrames and Wake may be called from any thread at any
// time and return at once: they read what the sink last learnt and never wait on a server or device.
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

  // Starts or resumes the heard sound. A sink starts paused. After a lost output, Play connects again
  // (counting from 0, as after a Drop); it fails with a code when that is known to be impossible. A
  // sink still connecting takes no frames yet and starts by itself once it can.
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

// Makes the sink TUNELET_AUDIO asks for: unset or "auto", "pulse", "alsa", "null" or "wav:PATH".
// `mediaName` names what the alias plays (the file's name), for a sound server's volume control.
// "auto" decides without connecting: PulseAudio when PULSE_SERVER is set, a client.conf names a
// default-server or $XDG_RUNTIME_DIR/pulse/native exists; else ALSA's `default` when a sound card's
// playback device exists; else the null sink, with one line on standard error. nullptr with `error`
// set when it cannot (an unknown value, a WAV path that cannot be written). Never waits on a server.
std::unique_ptr<Sink> MakeSinkFromEnvironment(const std::string& mediaName, Result& error);

// The backends. PulseAudio and ALSA connect on a thread of their own and report an unreachable output
// by losing it; the WAV sink returns nullptr with `error` set when its file cannot be written.
std::unique_ptr<Sink> MakeNullSink();  // paced at real time, heard by nobody
std::unique_ptr<Sink> MakeWavSink(const std::string& path, Result& error);  // paced; writes what is played
std::unique_ptr<Sink> MakePulseSink(const std::string& mediaName, Result& error);
std::unique_ptr<Sink> MakeAlsaSink(Result& error);

}  // namespace tunelet::media
