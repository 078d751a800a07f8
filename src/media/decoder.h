// A decoder turns one open file into interleaved float frames at the file's own rate.
// The decoders behind this face: PCM WAV read directly (wav_pcm_decoder.cpp), MPEG audio on FFmpeg's
// codec (mpeg_audio_decoder.cpp), WMA and compressed WAV through libavformat (demuxed_decoder.cpp), and
// MIDI through our own sequencer (midi_sequencer.cpp). ffmpeg_decoder.cpp and midi_decoder.cpp only
// choose among them.
//
// Threads: the device calls a decoder from its alias's playback thread only (without the alias's lock),
// so a decoder needs no locking of its own, except with a thread it starts itself (StartBackground),
// which takes no lock of the device's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/result.h"

namespace tunelet::media {

// What a file may ask of the device: a header beyond these is a damaged one. The rates keep every
// frame shorter than a millisecond and every frame and millisecond product far inside 64 bits.
inline constexpr int kMaxChannels = 8;
inline constexpr int kMinRate = 1000;
inline constexpr int kMaxRate = 1000000;

class Decoder {
 public:
  virtual ~Decoder() = default;

  // Frames per second (kMinRate..kMaxRate) and interleaved channels (1..kMaxChannels) of what Read produces.
  // Fixed for the decoder's life but for RenderAt.
  virtual int SampleRate() const = 0;
  virtual int Channels() const = 0;

  // The exact length of the audio the device plays, in frames at SampleRate().
  virtual std::int64_t LengthFrames() const = 0;

  // Writes up to `frames` frames into `out` (room for frames * Channels() floats); returns how many.
  // 0 means the end: the natural end, or the point past which the file no longer decodes.
  // Frames past LengthFrames() (a synthesiser's release tail) may follow; the device plays them but
  // its position stops at the length.
  virtual std::size_t Read(float* out, std::size_t frames) = 0;

  // Makes the next Read start exactly at `frame` (0..LengthFrames()). False if the file cannot be
  // positioned there; the decoder is then at its end.
  virtual bool Seek(std::int64_t frame) = 0;

  // After a Read that gave 0 or a Seek that failed: whether the file could no longer be read there (an
  // I/O error, or a file cut shorter since it opened), so that its sound ends there and not at the
  // length. Reading may work again after the next Seek.
  virtual bool ReadFailed() const { return false; }

  // After a Read: how far the next frame's place moved since the last call (0 almost always). A seek past
  // what the decoder could place exactly starts from an estimate; once the exact place is known, Read
  // goes on from there, and this gives the estimate's error, once, so the position can move by it.
  virtual std::int64_t TakeCorrection() { return 0; }

  // Called once by the playback thread as it starts, before anything else: work of the decoder's own
  // that should run while nothing plays (an MPEG file's frame index) starts here. Returns at once.
  virtual void StartBackground() {}

  // Playback paused: a synthesiser silences its sounding notes here. Others have nothing to do.
  virtual void Pause() {}

  // A decoder that makes its own sound (a synthesiser) makes it at the sink's rate, so that none of it
  // is resampled: called before the first Read, true when it now renders at `rate`, with SampleRate()
  // and LengthFrames() counted at it and its position to be set by Seek. Others keep their rate.
  virtual bool RenderAt(int rate) {
    (void)rate;
    return false;
  }

  // Loads what Read needs beyond the file (a synthesiser's soundfont); may take long, so the device calls
  // it on the playback thread before the first Read. A failure is an output that cannot be reached yet:
  // a later call tries again.
  virtual Result Prepare() { return Result::kSuccess; }
};

// What the first bytes of a file say it is. Never taken from the file name.
enum class FileKind { kWave, kMpeg, kAsf, kMidi, kRmid };

class MediaFile;

// Each opens `path` as `kind` and returns nullptr with `error` set when it cannot.
std::unique_ptr<Decoder> OpenFfmpegDecoder(const std::string& path, FileKind kind, Result& error);
// From a file already open: a test hands in one that fails or crawls as a disk can.
std::unique_ptr<Decoder> OpenFfmpegDecoder(std::unique_ptr<MediaFile> file, FileKind kind, Result& error);
std::unique_ptr<Decoder> OpenMidiDecoder(const std::string& path, FileKind kind, Result& error);

}  // namespace tunelet::media
