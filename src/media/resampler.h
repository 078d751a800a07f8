// Converts a decoder's frames to the sink's format (kSinkRate Hz, kSinkChannels float) with
// libswresample: mono goes to both channels at full level, more than two channels are mixed down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

namespace tunelet::media {

class Resampler {
 public:
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // nullptr when libswresample refuses the format.
  static std::unique_ptr<Resampler> Make(int rate, int channels);

  // Appends the sink frames for `frames` interleaved input frames to `out`. False on a failure.
  bool Convert(const float* in, std::size_t frames, std::vector<float>& out);

  // Appends what the filter still holds after the last input frame.
  bool Flush(std::vector<float>& out);

  // Forgets buffered input, for a new start after a seek.
  bool Reset();

 private:
  Resampler(int rate, int channels) : rate_(rate), channels_(channels) {}
  bool Init();

  int rate_;
  int channels_;
  SwrContext* context_ = nullptr;
};

}  // namespace tunelet::media
