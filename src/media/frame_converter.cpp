#include "media/frame_converter.h"

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "media/resampler.h"

namespace tunelet::media {

FrameConverter::~FrameConverter() { End(); }

void FrameConverter::End() { swr_free(&context_); }

bool FrameConverter::Begin(int format, int inRate, int inChannels, int rate, int channels) {
  End();
  if (inChannels < 1 || inChannels > AV_NUM_DATA_POINTERS || channels < 1 || inRate <= 0) return false;
  context_ = MakeSwrContext(format, inRate, inChannels, AV_SAMPLE_FMT_FLTP, rate, channels);
  if (context_ == nullptr || swr_init(context_) < 0) {
    End();
    return false;
  }
  format_ = format;
  inChannels_ = inChannels;
  rate_ = rate;
  channels_ = channels;
  return true;
}

bool FrameConverter::MakeOutput(int samples, AVFrame* out) const {
  av_frame_unref(out);
  out->format = AV_SAMPLE_FMT_FLTP;
  out->sample_rate = rate_;
  av_channel_layout_default(&out->ch_layout, channels_);
  out->nb_samples = samples;
  return samples > 0 && av_frame_get_buffer(out, 0) >= 0;
}

bool FrameConverter::Convert(const AVFrame* in, int from, int count, AVFrame* out) {
  if (!context_ || count <= 0 || in->format != format_ || in->ch_layout.nb_channels != inChannels_)
    return false;
  const int room = swr_get_out_samples(context_, count);
  if (room < 0 || !MakeOutput(room + 1, out)) return false;
  const auto format = static_cast<AVSampleFormat>(in->format);
  const int planes = av_sample_fmt_is_planar(format) ? in->ch_layout.nb_channels : 1;
  const int step = av_get_bytes_per_sample(format) * (planes == 1 ? in->ch_layout.nb_channels : 1);
  const std::uint8_t* source[AV_NUM_DATA_POINTERS] = {};
  for (int p = 0; p < planes; ++p)
    source[p] = in->extended_data[p] + static_cast<std::ptrdiff_t>(from) * step;
  const int made = swr_convert(context_, out->extended_data, room + 1, source, count);
  out->nb_samples = made > 0 ? made : 0;
  return made >= 0;
}

bool FrameConverter::Flush(AVFrame* out) {
  const int room = context_ ? swr_get_out_samples(context_, 0) : 0;
  bool held = false;
  if (room > 0 && MakeOutput(room, out)) {
    const int made = swr_convert(context_, out->extended_data, room, nullptr, 0);
    out->nb_samples = made > 0 ? made : 0;
    held = made > 0;
  }
  End();
  return held;
}

}  // namespace tunelet::media
