// Converts a decoder's frames to what the sink takes (its rate, kSinkChannels float): mono goes to
// both channels at full level, more than two channels are mixed down, and a rate that differs is
// converted with libswresample's soxr engine at its highest precision. Where the rates match and the
// file is stereo or mono, the samples pass through untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

namespace tunelet::media {

// A libswresample context, not yet initialised, from `inChannels` of `inFormat` (an AVSampleFormat) at
// `inRate` to `outChannels` of `outFormat` at `outRate`, with mono going to both channels at full
// level; nullptr when libswresample refuses. The caller sets any further options, then swr_init.
SwrContext* MakeSwrContext(int inFormat, int inRate, int inChannels, int outFormat, int outRate,
                           int outChannels);

class Resampler {
 public:
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // nullptr when libswresample refuses the format.
  static std::unique_ptr<Resampler> Make(int rate, int channels, int sinkRate);

  int sinkRate() const { return sinkRate_; }

  // Appends the sink frames for `frames` interleaved input frames to `out`. False on a failure.
  bool Convert(const float* in, std::size_t frames, std::vector<float>& out);

  // Appends what the filter still holds after the last input frame.
  bool Flush(std::vector<float>& out);

  // Forgets buffered input, for a new start after a seek.
  bool Reset();

 private:
  Resampler(int rate, int channels, int sinkRate) : rate_(rate), channels_(channels), sinkRate_(sinkRate) {}
  bool Init();

  int rate_;
  int channels_;
  int sinkRate_;
  SwrContext* context_ = nullptr;  // null where the samples are only copied
};

}  // namespace tunelet::media
