// MPEG audio: our frame scan (mp3_frames.cpp) gives every frame's place, so the length is a frame count
// less the encoder delay and padding, and a seek decodes from a few frames before its target. When the
// file's tag gives the frame count, the frames are indexed as playback reads on and as seeks go ahead.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
}

#include "media/codec_decoder.h"
#include "media/media_file.h"
#include "media/mp3_frames.h"

namespace tunelet::media {
namespace {

// Frames decoded and dropped before a seek target: the layer-3 bit reservoir reaches back up to 511
// bytes (five frames at the lowest bitrates) and each frame overlaps the one before.
constexpr std::int64_t kMpegPrerollFrames = 10;
// The largest frame a valid header describes: layer 2 at 384 kbit/s and 32 kHz, with padding, is 1729.
constexpr int kMaxMpegFrameBytes = 2048;
constexpr std::size_t kReadAheadBytes = 64 * 1024;

class MpegAudioDecoder : public CodecDecoder {
 public:
  Result Open(const std::string& path) {
    if (Result r = file_.Open(path); r != Result::kSuccess) return r;
    if (Result r = OpenMpegStream(file_, stream_); r != Result::kSuccess) return r;
    const MpegFrameHeader& h = stream_.first;
    // The float decoders: the fixed-point ones dither, so a seek would not meet a straight decode exactly.
    const AVCodec* codec = avcodec_find_decoder_by_name(h.layer == 1   ? "mp1float"
                                                        : h.layer == 2 ? "mp2float"
                                                                       : "mp3float");
    if (!codec)
      codec = avcodec_find_decoder(h.layer == 1   ? AV_CODEC_ID_MP1
                                   : h.layer == 2 ? AV_CODEC_ID_MP2
                                                  : AV_CODEC_ID_MP3);
    pool_ = av_buffer_pool_init(kMaxMpegFrameBytes + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
    packet_ = av_packet_alloc();
    if (!pool_ || !packet_ || !OpenCodec(codec, nullptr)) return Result::kInternalError;
    SetTimeline({h.rate, h.channels, stream_.SkipSamples(), stream_.LengthFrames()});
    return Result::kSuccess;
  }

  ~MpegAudioDecoder() override {
    av_packet_free(&packet_);
    av_buffer_pool_uninit(&pool_);
  }

  bool Seek(std::int64_t frame) override {
    Restart();
    if (frame < 0 || frame > LengthFrames()) {
      next_ = stream_.offsets.size();
      return EndHere();
    }
    std::int64_t index = (frame + timeline().skip) / stream_.first.samples;
    next_ = static_cast<std::size_t>(std::max<std::int64_t>(0, index - kMpegPrerollFrames));
    if (!Indexed(next_)) {
      next_ = stream_.offsets.size();  // a file that ends before its tag's length said
      return EndHere();
    }
    return StartAt(frame);
  }

 private:
  // Whether frame `index` is in the index, scanning on to it when the index ends before it.
  bool Indexed(std::size_t index) {
    return index < stream_.offsets.size() || ExtendMpegIndex(reader_, stream_, index + 1);
  }

  bool SendNext() override {
    if (!Indexed(next_)) return false;
    const int size = stream_.sizes[next_];
    if (size > kMaxMpegFrameBytes) {
      ++next_;  // cannot come from a valid header; left as a silent gap
      return true;
    }
    AVBufferRef* buffer = av_buffer_pool_get(pool_);
    if (!buffer) return false;
    std::size_t got = 0;
    const std::uint8_t* bytes = reader_.At(stream_.offsets[next_], static_cast<std::size_t>(size), got);
    if (got < static_cast<std::size_t>(size)) {
      av_buffer_unref(&buffer);
      return false;  // the file shrank: its end is here
    }
    std::memcpy(buffer->data, bytes, static_cast<std::size_t>(size));
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->buf = buffer;
    packet_->data = buffer->data;
    packet_->size = size;
    packet_->pts = static_cast<std::int64_t>(next_) * stream_.first.samples;
    avcodec_send_packet(codec_, packet_);  // a frame the codec refuses becomes a silent gap
    av_packet_unref(packet_);
    ++next_;
    return true;
  }

  std::int64_t RawPosition(const AVFrame* frame) override { return frame->pts; }

  MediaFile file_;
  WindowReader reader_{file_, kReadAheadBytes};  // frames are read in runs, not one call each
  MpegStream stream_;
  AVBufferPool* pool_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> OpenMpegAudioDecoder(const std::string& path, Result& error) {
  return OpenWith<MpegAudioDecoder>(error, path);
}

}  // namespace tunelet::media
