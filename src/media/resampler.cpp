#include "media/resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "media/decoder.h"
#include "media/sink.h"

namespace tunelet::media {

SwrContext* MakeSwrContext(int inFormat, int inRate, int inChannels, int outFormat, int outRate,
                           int outChannels) {
  AVChannelLayout in;
  AVChannelLayout out;
  av_channel_layout_default(&in, inChannels);
  av_channel_layout_default(&out, outChannels);
  SwrContext* context = nullptr;
  const int made = swr_alloc_set_opts2(&context, &out, static_cast<AVSampleFormat>(outFormat), outRate, &in,
                                       static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (made < 0 || context == nullptr) {
    swr_free(&context);
    return nullptr;
  }
  if (inChannels == 1 && outChannels == 2) {
    // libswresample would lower a centre channel by 3 dB on its way to left and right; a mono file is
    // meant to sound as loud as it was recorded.
    static constexpr double kBoth[2] = {1.0, 1.0};
    if (swr_set_matrix(context, kBoth, 1) < 0) swr_free(&context);
  }
  return context;
}

Resampler::~Resampler() { swr_free(&context_); }

std::unique_ptr<Resampler> Resampler::Make(int rate, int channels, int sinkRate) {
  if (rate <= 0 || sinkRate <= 0 || channels < 1 || channels > kMaxChannels) return nullptr;
  std::unique_ptr<Resampler> resampler(new Resampler(rate, channels, sinkRate));
  if (!resampler->Init()) return nullptr;
  return resampler;
}

bool Resampler::Init() {
  swr_free(&context_);
  if (rate_ == sinkRate_ && channels_ <= kSinkChannels) return true;
  context_ = MakeSwrContext(AV_SAMPLE_FMT_FLT, rate_, channels_, AV_SAMPLE_FMT_FLT, sinkRate_, kSinkChannels);
  if (context_ == nullptr) return false;
  // soxr at its highest precision with a flat passband (Chebyshev) and an exact clock for irregular
  // ratios: within 0-20 kHz it stays 140 dB from the ideal conversion, where libswresample's own
  // filter and the servers' resamplers stay 50 to 90 dB from it.
  if (av_opt_set_int(context_, "resampler", SWR_ENGINE_SOXR, 0) < 0 ||
      av_opt_set_double(context_, "precision", 33, 0) < 0 || av_opt_set_int(context_, "cheby", 1, 0) < 0) {
    return false;
  }
  return swr_init(context_) >= 0;
}

bool Resampler::Convert(const float* in, std::size_t frames, std::vector<float>& out) {
  if (frames == 0) return true;
  if (context_ == nullptr) {
    if (channels_ == kSinkChannels) {
      out.insert(out.end(), in, in + frames * kSinkChannels);
    } else {
      for (std::size_t i = 0; i < frames; ++i) out.insert(out.end(), kSinkChannels, in[i]);
    }
    return true;
  }
  const int inFrames = static_cast<int>(frames);
  const int room = swr_get_out_samples(context_, inFrames);
  if (room < 0) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(room) * kSinkChannels);
  auto* outPlane = reinterpret_cast<std::uint8_t*>(out.data() + start);
  const auto* inPlane = reinterpret_cast<const std::uint8_t*>(in);
  const int made = swr_convert(context_, &outPlane, room, &inPlane, inFrames);
  out.resize(start + static_cast<std::size_t>(made < 0 ? 0 : made) * kSinkChannels);
  return made >= 0;
}

bool Resampler::Flush(std::vector<float>& out) {
  if (context_ == nullptr) return true;
  for (;;) {
    const int room = swr_get_out_samples(context_, 0);
    if (room <= 0) return room == 0;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(room) * kSinkChannels);
    auto* outPlane = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const int made = swr_convert(context_, &outPlane, room, nullptr, 0);
    out.resize(start + static_cast<std::size_t>(made < 0 ? 0 : made) * kSinkChannels);
    if (made <= 0) return made == 0;
  }
}

bool Resampler::Reset() { return Init(); }

}  // namespace tunelet::media
