// Reading recordings of what a sink played and measuring them: where the sound is, how long it lasts
// and which tone it carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tunelet::testing {

// Interleaved samples scaled to -1..1.
struct Recording {
  int rate = 44100;
  int channels = 2;
  std::vector<float> samples;

  std::int64_t frames() const {
    return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
  }
  double Milliseconds(std::int64_t frame_count) const {
    return 1000.0 * static_cast<double>(frame_count) / rate;
  }
};

// Raw headerless recordings, as parec or `ffmpeg -f f32le/s16le` write them. A trailing partial frame is
// dropped; a missing file gives an empty recording.
Recording ReadFloatRecording(const std::filesystem::path& path, int rate, int channels);
Recording ReadS16Recording(const std::filesystem::path& path, int rate, int channels);

// Frames [begin, end) of a recording.
struct Span {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t frames() const { return end - begin; }
};

// The stretches whose level stays above `threshold` (peak of any channel within 5 ms blocks, so a sine
// never reads as silent at its zero crossings); gaps shorter than `bridge_ms` are bridged.
std::vector<Span> NonSilentSpans(const Recording& recording, float threshold = 0.02f,
                                 double bridge_ms = 15.0);

// Sum of the spans' lengths, in frames.
std::int64_t NonSilentFrames(const Recording& recording, float threshold = 0.02f);

// The frequency of the tone in `span` of the first channel, from its rising zero crossings (interpolated
// between samples); 0 when it has fewer than two.
double EstimateFrequency(const Recording& recording, Span span);

// How a recording holds `expected` (interleaved at the recording's rate and channels), wherever in
// it `expected` begins and however much of its start the monitor missed: lined up where a stretch of
// the recording's sound agrees best with `expected`, then compared from `skip` frames after the
// recording's first sound to `skip` frames before expected's end, which leaves out a file's abrupt
// start and end and the moment the server's monitor caught on.
struct Match {
  bool found = false;       // both have sound, and the recording holds expected's frames to the end
  std::int64_t shift = 0;   // the recording's frame is expected's plus this
  std::int64_t frames = 0;  // frames compared
  bool exact = false;       // every sample compared the same, to the bit
  float maxError = 0;       // the largest difference of one sample
  double snrDb = 0;         // expected's power against the difference's
};
Match MatchRecording(const Recording& recording, const std::vector<float>& expected, std::int64_t skip);

}  // namespace tunelet::testing
