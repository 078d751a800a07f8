// The part shared by the decoders that run an FFmpeg codec: turning decoded frames into the interleaved
// float the device reads, dropping what lies before the position and stopping at the length.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "media/decoder.h"
#include "media/media_file.h"
#include "media/wav_header.h"

namespace tunelet::media {

// Keeps FFmpeg's log out of the device's output; safe to call any number of times.
void SilenceFfmpegLog();

// Writes `count` frames of `frame` from sample `from` as interleaved float with `channels` channels;
// a mono frame fills every channel, missing channels stay silent.
void CopyInterleaved(const AVFrame* frame, int from, int count, int channels, float* out);

// MPEG audio (layers 1 to 3): frames found by our own scan and fed to the codec one by one, so that
// length and seeking rest on frame counts. In mpeg_audio_decoder.cpp.
std::unique_ptr<Decoder> OpenMpegAudioDecoder(std::unique_ptr<MediaFile> file, Result& error);

// Files libavformat splits into packets: ASF (WMA), or with `wav` the compressed WAV it describes, read
// from `file` (open). Positions are counted from the first decoded frame. In demuxed_decoder.cpp.
std::unique_ptr<Decoder> OpenDemuxedDecoder(std::unique_ptr<MediaFile> file, const WavLayout* wav,
                                            Result& error);

// Opens a decoder of type T with T::Open(args...); nullptr with `error` set when that fails.
template <typename T, typename... Args>
std::unique_ptr<Decoder> OpenWith(Result& error, Args&&... args) {
  auto decoder = std::make_unique<T>();
  error = decoder->Open(std::forward<Args>(args)...);
  if (error != Result::kSuccess) return nullptr;
  return decoder;
}

class CodecDecoder : public Decoder {
 public:
  ~CodecDecoder() override;

  int SampleRate() const override { return timeline_.rate; }
  int Channels() const override { return timeline_.channels; }
  std::int64_t LengthFrames() const override { return timeline_.length; }
  std::size_t Read(float* out, std::size_t frames) override;
  bool ReadFailed() const override { return file_ != nullptr && file_->FailedReads() > failedBefore_; }

 protected:
  CodecDecoder();

  // What a decoder learns as it opens its file: the rate and channels of its output, the raw position
  // of output frame 0 (the codec's delay and whatever the file pads in front), and the length in
  // frames. Handed in once, before the first Seek or Read.
  struct Timeline {
    int rate = 0;
    int channels = 0;
    std::int64_t skip = 0;
    std::int64_t length = 0;
  };
  void SetTimeline(const Timeline& timeline) { timeline_ = timeline; }
  // The file the decoder reads, so that ReadFailed can tell a failed read from the end of the audio.
  void WatchFile(const MediaFile& file) { file_ = &file; }
  const Timeline& timeline() const { return timeline_; }

  // The two ends of a Seek: the next Read starts at `frame` (true), or the decoder is at its end (false).
  bool StartAt(std::int64_t frame) {
    cursor_ = frame;
    return true;
  }
  bool EndHere() {
    cursor_ = timeline_.length;
    return false;
  }
  // What came out so far was placed `frames` off: the next Read goes on from that much further. Called by
  // SendNext, where no decoded frame is held.
  void MoveCursor(std::int64_t frames) { cursor_ += frames; }

  // Sends the next packet to codec_; false when there is none left. Called by Decode.
  virtual bool SendNext() = 0;
  // The position of the first sample of a frame just decoded, in the codec's own count of samples.
  virtual std::int64_t RawPosition(const AVFrame* frame) = 0;
  // The next decoded frame, as avcodec_receive_frame gives it (which it is unless overridden); a decoder
  // that converts what the codec gives does it here. Called by Decode.
  virtual int ReceiveFrame(AVFrame* frame) { return avcodec_receive_frame(codec_, frame); }

  // Opens codec_ as `codec` with `parameters` (may be null); false when it cannot.
  bool OpenCodec(const AVCodec* codec, const AVCodecParameters* parameters);
  // Decodes the next frame into frame_ and sets frameRaw_; false at the end of what decodes.
  bool Decode();
  // Forgets the codec's state, any frame held and the reads that failed, before decoding from somewhere
  // else. `fresh` makes the codec anew, for codecs that keep state a flush leaves alone (WMA's noise
  // generator), so that the same start always decodes the same way. False when the codec cannot be made
  // again.
  bool Restart(bool fresh = false);

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool haveFrame_ = false;
  std::int64_t frameRaw_ = 0;

 private:
  bool MakeCodec();

  Timeline timeline_;
  std::int64_t cursor_ = 0;  // the next output frame Read produces
  const MediaFile* file_ = nullptr;
  std::int64_t failedBefore_ = 0;  // file_'s failed reads at the last Restart

  const AVCodec* codecType_ = nullptr;
  AVCodecParameters* parameters_ = nullptr;
  bool draining_ = false;
  bool ended_ = false;
};

}  // namespace tunelet::media
