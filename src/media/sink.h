// An audio output for one open alias. Each backend has its own file (null_sink.cpp, wav_sink.cpp,
// pulse_sink.cpp, alsa_sink.cpp) behind this face.
//
// Frames are interleaved 32-bit float with kSinkChannels channels at the sink's Rate(), the rate its
// output runs at; the device resamples a file to it only where the two differ.
//
// Threads: Rate, Write, Play, Pause, Drop, EndOfStream and Wait are called by the alias's playback thread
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

inline constexpr int kSinkChannels = 2;

class Sink {
 public:
  virtual ~Sink() = default;

  // Frames per second that Write takes: the rate of the server's sink or of the device, or for a
  // file or silence the rate it was made for. 0 while that is not known yet (still connecting), -1
  // once the output has been lost. Fixed for one connection; the next one may bring another.
  virtual int Rate() = 0;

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
// `rate` is the file's: the null and WAV sinks run at it, and a server or device is asked for it where
// it may choose.
// "auto" decides without connecting: PulseAudio when PULSE_SERVER is set, a client.conf names a
// default-server or $XDG_RUNTIME_DIR/pulse/native exists; else ALSA's `default` when a sound card's
// playback device exists; else the null sink, with one line on standard error. nullptr with `error`
// set when it cannot (an unknown value, a WAV path that cannot be written). Never waits on a server.
std::unique_ptr<Sink> MakeSinkFromEnvironment(const std::string& mediaName, int rate, Result& error);

// The backends. PulseAudio and ALSA connect on a thread of their own and report an unreachable output
// by losing it; the WAV sink returns nullptr with `error` set when its file cannot be written.
std::unique_ptr<Sink> MakeNullSink(int rate);  // paced at real time, heard by nobody
// Paced; writes what is played, at the rate of the first sink made for `path`.
std::unique_ptr<Sink> MakeWavSink(const std::string& path, int rate, Result& error);
std::unique_ptr<Sink> MakePulseSink(const std::string& mediaName, int rate,
                                    Result& error);           // at its sink's rate
std::unique_ptr<Sink> MakeAlsaSink(int rate, Result& error);  // at a rate the device has itself

}  // namespace tunelet::media
