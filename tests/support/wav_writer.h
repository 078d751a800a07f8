// Writes WAV fixtures by code: a sine tone or deterministic noise in any of the sample formats a WAV
// file may carry, optionally as WAVE_FORMAT_EXTENSIBLE and with extra chunks before the data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tunelet::testing {

enum class WavSample {
  kUnsigned8,  // 8-bit unsigned PCM, silence at 128
  kSigned16,
  kSigned24,
  kSigned32,
  kFloat32,
};

enum class WavSignal {
  kSine,   // `frequency` Hz at `amplitude`, the same on every channel
  kNoise,  // deterministic noise from `seed`, different on every channel
  kTones,  // the sum of `tones`, the same on every channel
};

struct WavTone {
  double frequency;
  double amplitude;
};

struct WavFixture {
  int rate = 44100;
  int channels = 2;
  std::int64_t frames = 44100;
  WavSample sample = WavSample::kSigned16;
  WavSignal signal = WavSignal::kSine;
  double frequency = 440.0;
  double amplitude = 0.5;
  std::uint32_t seed = 1;
  std::vector<WavTone> tones;
  bool extensible = false;
  // Chunks written between "fmt " and "data" (for example "LIST" and "fact"), each with a small body.
  std::vector<std::string> extraChunks;
  // Chunks written after the data chunk (a "LIST" as taggers append it), each with a small body.
  std::vector<std::string> chunksAfterData;
  // RF64: the real sizes stand in a ds64 chunk, the RIFF and data sizes are all ones.
  bool rf64 = false;
  // Frames of silence before the signal. WriteWav leaves them as a hole in the file (ftruncate), so
  // that a file over 4 GiB takes no disk space; the signal stands at the very end.
  std::int64_t silentFrames = 0;
  // Bytes of the data chunk past its last whole frame, as a cut-off recording leaves them.
  int strayBytes = 0;
  // What the data chunk's 32-bit size says, when not the real size with its higher bits lost.
  std::optional<std::uint32_t> statedDataBytes;
};

// The samples WriteWav stores, as floats in -1..1 before quantisation, interleaved.
std::vector<float> WavSignalSamples(const WavFixture& fixture);

// The whole file as bytes (silentFrames are left out); tests that need a damaged file edit these
// before writing them.
std::vector<std::uint8_t> WavBytes(const WavFixture& fixture);

// Writes WavBytes(fixture) to `path`; throws std::runtime_error when the file cannot be written.
void WriteWav(const std::filesystem::path& path, const WavFixture& fixture);

// Writes raw bytes to `path`; throws std::runtime_error when the file cannot be written.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The whole file at `path`; empty when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace tunelet::testing
