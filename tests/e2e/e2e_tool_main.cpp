// tunelet-e2e-tool wav PATH SECONDS
//   writes a 440 Hz sine WAV of SECONDS seconds (44.1 kHz, stereo, 16-bit).
// tunelet-e2e-tool analyze RECORDING FROM_BYTE [TO_BYTE]
//   measures bytes [FROM_BYTE, TO_BYTE) of a raw recording (s16le, 44.1 kHz, mono, as parec writes it)
//   and prints "onset_ms=N sound_ms=N freq=F": where the first sound starts after FROM_BYTE (-1 for
//   none), how long sound lasts in all, and the tone of the longest sound.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/audio_analysis.h"
#include "support/wav_writer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBytesPerFrame = 2;

int Wav(const char* path, double seconds) {
  tunelet::testing::WavFixture fixture;
  fixture.frames = static_cast<std::int64_t>(seconds * fixture.rate);
  tunelet::testing::WriteWav(path, fixture);
  return 0;
}

int Analyze(const char* path, long long fromByte, long long toByte) {
  using namespace tunelet::testing;
  Recording whole = ReadS16Recording(path, kRate, 1);
  const std::int64_t first = std::min<std::int64_t>(fromByte / kBytesPerFrame, whole.frames());
  std::int64_t last = toByte < 0 ? whole.frames() : toByte / kBytesPerFrame;
  last = std::clamp<std::int64_t>(last, first, whole.frames());
  Recording part{kRate, 1, {whole.samples.begin() + first, whole.samples.begin() + last}};

  const std::vector<Span> spans = NonSilentSpans(part);
  Span longest;
  for (const Span& span : spans)
    if (span.frames() > longest.frames()) longest = span;
  const long long onset = spans.empty() ? -1 : static_cast<long long>(part.Milliseconds(spans.front().begin));
  std::printf("onset_ms=%lld sound_ms=%lld freq=%.1f\n", onset,
              static_cast<long long>(part.Milliseconds(NonSilentFrames(part))),
              EstimateFrequency(part, longest));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "wav" && argc == 4) return Wav(argv[2], std::atof(argv[3]));
    if (command == "analyze" && (argc == 4 || argc == 5))
      return Analyze(argv[2], std::atoll(argv[3]), argc == 5 ? std::atoll(argv[4]) : -1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tunelet-e2e-tool: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: tunelet-e2e-tool wav PATH SECONDS | analyze RECORDING FROM_BYTE [TO_BYTE]\n");
  return 2;
}
