#include "media/codec_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tunelet::media {
namespace {

// Packets in a row that give no audio before a file counts as ended there; bounds every decode loop.
constexpr int kMaxFruitlessSteps = 512;

void DropLog(void*, int, const char*, va_list) {}

template <typename T, typename Scale>
void CopyAs(const AVFrame* frame, bool planar, int inChannels, int from, int count, int channels, float* out,
            Scale scale) {
  for (int c = 0; c < channels; ++c) {
    int source = c < inChannels ? c : (inChannels == 1 ? 0 : -1);
    float* dst = out + c;
    if (source < 0) {
      for (int i = 0; i < count; ++i) dst[i * channels] = 0.0f;
      continue;
    }
    const T* src = planar ? reinterpret_cast<const T*>(frame->extended_data[source]) + from
                          : reinterpret_cast<const T*>(frame->extended_data[0]) + from * inChannels + source;
    int stride = planar ? 1 : inChannels;
    for (int i = 0; i < count; ++i) dst[i * channels] = scale(src[i * stride]);
  }
}

}  // namespace

void SilenceFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(DropLog); });
}

void CopyInterleaved(const AVFrame* frame, int from, int count, int channels, float* out) {
  auto format = static_cast<AVSampleFormat>(frame->format);
  bool planar = av_sample_fmt_is_planar(format);
  int in = std::max(frame->ch_layout.nb_channels, 1);
  if (format == AV_SAMPLE_FMT_FLTP && in == 2 && channels == 2) {
    // What MP3 and WMA decode to: one pass that the compiler vectorises.
    const float* left = reinterpret_cast<const float*>(frame->extended_data[0]) + from;
    const float* right = reinterpret_cast<const float*>(frame->extended_data[1]) + from;
    for (int i = 0; i < count; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    return;
  }
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT:
      CopyAs<float>(frame, planar, in, from, count, channels, out, [](float v) { return v; });
      break;
    case AV_SAMPLE_FMT_DBL:
      CopyAs<double>(frame, planar, in, from, count, channels, out,
                     [](double v) { return static_cast<float>(v); });
      break;
    case AV_SAMPLE_FMT_S16:
      CopyAs<std::int16_t>(frame, planar, in, from, count, channels, out,
                           [](std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); });
      break;
    case AV_SAMPLE_FMT_S32:
      CopyAs<std::int32_t>(frame, planar, in, from, count, channels, out,
                           [](std::int32_t v) { return static_cast<float>(v) * (1.0f / 2147483648.0f); });
      break;
    case AV_SAMPLE_FMT_U8:
      CopyAs<std::uint8_t>(frame, planar, in, from, count, channels, out,
                           [](std::uint8_t v) { return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f); });
      break;
    case AV_SAMPLE_FMT_S64:
      CopyAs<std::int64_t>(frame, planar, in, from, count, channels, out, [](std::int64_t v) {
        return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
      });
      break;
    default:
      std::memset(out, 0,
                  sizeof(float) * static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
  }
}

CodecDecoder::CodecDecoder() : frame_(av_frame_alloc()) {}

CodecDecoder::~CodecDecoder() {
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  avcodec_parameters_free(&parameters_);
}

bool CodecDecoder::OpenCodec(const AVCodec* codec, const AVCodecParameters* parameters) {
  if (!codec || !frame_) return false;
  codecType_ = codec;
  parameters_ = avcodec_parameters_alloc();
  if (!parameters_ || (parameters && avcodec_parameters_copy(parameters_, parameters) < 0)) return false;
  return MakeCodec();
}

bool CodecDecoder::MakeCodec() {
  avcodec_free_context(&codec_);
  codec_ = avcodec_alloc_context3(codecType_);
  if (!codec_ || avcodec_parameters_to_context(codec_, parameters_) < 0) return false;
  codec_->thread_count = 1;
  return avcodec_open2(codec_, codecType_, nullptr) == 0;
}

bool CodecDecoder::Decode() {
  haveFrame_ = false;
  if (ended_) return false;
  for (int step = 0; step < kMaxFruitlessSteps; ++step) {
    int r = ReceiveFrame(frame_);
    if (r == 0) {
      if (frame_->nb_samples <= 0) continue;
      frameRaw_ = RawPosition(frame_);
      haveFrame_ = true;
      return true;
    }
    if (r == AVERROR(EAGAIN) && !draining_) {
      if (!SendNext()) {
        draining_ = true;
        avcodec_send_packet(codec_, nullptr);
      }
      continue;
    }
    if (r == AVERROR_EOF || r == AVERROR(EAGAIN)) break;  // drained
    // Any other error is one bad packet; the step bound ends a codec that never recovers.
  }
  ended_ = true;
  return false;
}

bool CodecDecoder::Restart(bool fresh) {
  if (file_ != nullptr) failedBefore_ = file_->FailedReads();
  av_frame_unref(frame_);
  haveFrame_ = false;
  draining_ = false;
  ended_ = false;
  if (!fresh) {
    avcodec_flush_buffers(codec_);
    return true;
  }
  if (MakeCodec()) return true;
  ended_ = true;
  return false;
}

std::size_t CodecDecoder::Read(float* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames && cursor_ < timeline_.length) {
    if (!haveFrame_ && !Decode()) break;
    std::int64_t begin = frameRaw_ - timeline_.skip;
    std::int64_t end = begin + frame_->nb_samples;
    std::int64_t room =
        std::min<std::int64_t>(static_cast<std::int64_t>(frames - done), timeline_.length - cursor_);
    if (end <= cursor_) {
      haveFrame_ = false;
      continue;
    }
    if (begin > cursor_) {
      // A frame the codec could not decode leaves a hole; silence keeps what follows in its place.
      std::int64_t gap = std::min(begin - cursor_, room);
      std::memset(out + done * timeline_.channels, 0,
                  sizeof(float) * static_cast<std::size_t>(gap * timeline_.channels));
      done += static_cast<std::size_t>(gap);
      cursor_ += gap;
      continue;
    }
    std::int64_t take = std::min(end - cursor_, room);
    CopyInterleaved(frame_, static_cast<int>(cursor_ - begin), static_cast<int>(take), timeline_.channels,
                    out + done * timeline_.channels);
    done += static_cast<std::size_t>(take);
    cursor_ += take;
    if (cursor_ >= end) haveFrame_ = false;
  }
  return done;
}

}  // namespace tunelet::media
