#include "support/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tunelet::testing {
namespace {

std::vector<char> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Sample>
Recording Decode(const std::filesystem::path& path, int rate, int channels, float scale) {
  Recording recording;
  recording.rate = rate;
  recording.channels = channels;
  const std::vector<char> bytes = ReadBytes(path);
  const std::size_t frame_bytes = sizeof(Sample) * static_cast<std::size_t>(channels);
  const std::size_t count = (bytes.size() / frame_bytes) * static_cast<std::size_t>(channels);
  recording.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    Sample sample;
    std::memcpy(&sample, bytes.data() + i * sizeof(Sample), sizeof(Sample));
    recording.samples[i] = static_cast<float>(sample) * scale;
  }
  return recording;
}

}  // namespace

Recording ReadFloatRecording(const std::filesystem::path& path, int rate, int channels) {
  return Decode<float>(path, rate, channels, 1.0f);
}

Recording ReadS16Recording(const std::filesystem::path& path, int rate, int channels) {
  return Decode<std::int16_t>(path, rate, channels, 1.0f / 32768.0f);
}

std::vector<Span> NonSilentSpans(const Recording& recording, float threshold, double bridge_ms) {
  const std::int64_t block = std::max<std::int64_t>(1, recording.rate / 200);
  const std::int64_t bridge = static_cast<std::int64_t>(bridge_ms * recording.rate / 1000.0);
  const std::int64_t frames = recording.frames();
  std::vector<Span> spans;
  for (std::int64_t start = 0; start < frames; start += block) {
    const std::int64_t stop = std::min(frames, start + block);
    // Inside a loud block, find the first and last loud frame so spans are exact to the frame.
    std::int64_t first = -1;
    std::int64_t last = -1;
    for (std::int64_t f = start; f < stop; ++f) {
      for (int c = 0; c < recording.channels; ++c) {
        if (std::fabs(recording.samples[static_cast<std::size_t>(f * recording.channels + c)]) > threshold) {
          if (first < 0) first = f;
          last = f;
        }
      }
    }
    if (first < 0) continue;
    if (!spans.empty() && first - spans.back().end <= bridge) {
      spans.back().end = last + 1;
    } else {
      spans.push_back({first, last + 1});
    }
  }
  return spans;
}

std::int64_t NonSilentFrames(const Recording& recording, float threshold) {
  std::int64_t total = 0;
  for (const Span& span : NonSilentSpans(recording, threshold)) total += span.frames();
  return total;
}

double EstimateFrequency(const Recording& recording, Span span) {
  const std::int64_t begin = std::max<std::int64_t>(span.begin, 0);
  const std::int64_t end = std::min(span.end, recording.frames());
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::int64_t f = begin + 1; f < end; ++f) {
    const float a = recording.samples[static_cast<std::size_t>((f - 1) * recording.channels)];
    const float b = recording.samples[static_cast<std::size_t>(f * recording.channels)];
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(f - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * recording.rate / (last - first);
}

namespace {

std::int64_t FirstSound(const std::vector<float>& samples, int channels) {
  const auto found = std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0.0f; });
  return found == samples.end() ? -1 : (found - samples.begin()) / channels;
}

// The expected frame that recording frame `probe` holds: where `frames` frames from there agree best.
std::int64_t LineUp(const Recording& recording, const std::vector<float>& expected, std::int64_t probe,
                    std::int64_t frames) {
  const std::size_t width = static_cast<std::size_t>(frames * recording.channels);
  const float* heard = recording.samples.data() + probe * recording.channels;
  const std::int64_t last = static_cast<std::int64_t>(expected.size() / recording.channels) - frames;
  std::int64_t best = -1;
  double bestError = 0;
  for (std::int64_t at = 0; at <= last; ++at) {
    const float* want = expected.data() + at * recording.channels;
    double error = 0;
    for (std::size_t i = 0; i < width && (best < 0 || error < bestError); ++i) {
      const double d = static_cast<double>(heard[i]) - want[i];
      error += d * d;
    }
    if (best < 0 || error < bestError) {
      best = at;
      bestError = error;
    }
  }
  return best;
}

}  // namespace

Match MatchRecording(const Recording& recording, const std::vector<float>& expected, std::int64_t skip) {
  Match match;
  const int channels = recording.channels;
  const std::int64_t heardFrames = recording.frames();
  const auto expectedFrames = static_cast<std::int64_t>(expected.size()) / channels;
  const std::int64_t first = FirstSound(recording.samples, channels);
  constexpr std::int64_t kProbeFrames = 4096;
  if (first < 0 || first + skip + kProbeFrames > heardFrames || expectedFrames < kProbeFrames) return match;
  const std::int64_t probe = first + skip;
  const std::int64_t at = LineUp(recording, expected, probe, kProbeFrames);
  match.shift = probe - at;
  const std::int64_t end = expectedFrames - skip;
  if (at < 0 || at >= end || end + match.shift > heardFrames) return match;
  match.found = true;
  match.exact = true;
  double power = 0;
  double noise = 0;
  for (std::int64_t i = at * channels; i < end * channels; ++i) {
    const float want = expected[static_cast<std::size_t>(i)];
    const float got = recording.samples[static_cast<std::size_t>(i + match.shift * channels)];
    match.exact = match.exact && got == want;
    match.maxError = std::max(match.maxError, std::fabs(got - want));
    power += static_cast<double>(want) * want;
    noise += (static_cast<double>(got) - want) * (static_cast<double>(got) - want);
  }
  match.frames = end - at;
  match.snrDb = noise > 0 ? 10 * std::log10(power / noise) : 999;
  return match;
}

}  // namespace tunelet::testing
