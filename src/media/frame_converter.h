// Converts decoded audio frames to another rate and channel count with libswresample: for a stream whose
// later parts are not at the first part's rate or channels (joined MP3s), so that the device sees one
// rate and one channel count throughout. Mono goes to both channels at full level, as the sink's does.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

struct SwrContext;

namespace tunelet::media {

class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Starts anew for frames of `format` at `inRate` with `inChannels`, to planar float at `rate` with
  // `channels`. False when libswresample refuses.
  bool Begin(int format, int inRate, int inChannels, int rate, int channels);

  // Whether Begin has been called since the last Flush or End.
  bool Active() const { return context_ != nullptr; }

  // Converts `count` samples of `in` (of the format and channels begun with) from sample `from` into
  // `out` (unreferenced first). The filter holds back a few samples, so `out` may hold fewer than
  // `count` or none. False on a failure.
  bool Convert(const AVFrame* in, int from, int count, AVFrame* out);

  // Puts what the filter still holds into `out` and ends the conversion. False when nothing was held.
  bool Flush(AVFrame* out);

  // Ends the conversion, dropping what the filter holds.
  void End();

 private:
  bool MakeOutput(int samples, AVFrame* out) const;

  SwrContext* context_ = nullptr;
  int format_ = -1;
  int inChannels_ = 0;
  int rate_ = 0;
  int channels_ = 0;
};

}  // namespace tunelet::media
