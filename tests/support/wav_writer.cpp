#include "support/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace tunelet::testing {
namespace {

int BytesPerSample(WavSample sample) {
  switch (sample) {
    case WavSample::kUnsigned8:
      return 1;
    case WavSample::kSigned16:
      return 2;
    case WavSample::kSigned24:
      return 3;
    case WavSample::kSigned32:
    case WavSample::kFloat32:
      return 4;
  }
  return 2;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A small xorshift generator: the same noise on every machine and run.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9e3779b9u : seed) {}
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(static_cast<double>(state_) / 2147483648.0 - 1.0);
  }

 private:
  std::uint32_t state_;
};

void PutSample(std::vector<std::uint8_t>& out, WavSample sample, float value) {
  const double v = std::clamp(static_cast<double>(value), -1.0, 1.0);
  switch (sample) {
    case WavSample::kUnsigned8:
      out.push_back(static_cast<std::uint8_t>(std::lround(v * 127.0) + 128));
      return;
    case WavSample::kSigned16:
      PutLe(out, static_cast<std::uint64_t>(std::lround(v * 32767.0)), 2);
      return;
    case WavSample::kSigned24:
      PutLe(out, static_cast<std::uint64_t>(std::lround(v * 8388607.0)), 3);
      return;
    case WavSample::kSigned32:
      PutLe(out, static_cast<std::uint64_t>(std::llround(v * 2147483647.0)), 4);
      return;
    case WavSample::kFloat32: {
      float f = static_cast<float>(v);
      std::uint32_t bits;
      static_assert(sizeof bits == sizeof f);
      std::copy_n(reinterpret_cast<const std::uint8_t*>(&f), 4, reinterpret_cast<std::uint8_t*>(&bits));
      PutLe(out, bits, 4);
      return;
    }
  }
}

}  // namespace

std::vector<float> WavSignalSamples(const WavFixture& fixture) {
  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(fixture.frames * fixture.channels));
  Noise noise(fixture.seed);
  for (std::int64_t frame = 0; frame < fixture.frames; ++frame) {
    const double t = static_cast<double>(frame) / fixture.rate;
    double tone = 0;
    if (fixture.signal == WavSignal::kSine) {
      tone = fixture.amplitude * std::sin(2.0 * std::numbers::pi * fixture.frequency * t);
    } else {
      for (const WavTone& part : fixture.tones)
        tone += part.amplitude * std::sin(2.0 * std::numbers::pi * part.frequency * t);
    }
    for (int channel = 0; channel < fixture.channels; ++channel) {
      samples.push_back(fixture.signal == WavSignal::kNoise
                            ? static_cast<float>(fixture.amplitude) * noise.Next()
                            : static_cast<float>(tone));
    }
  }
  return samples;
}

namespace {

// The file without its silent frames; `headerBytes` says where the data begins.
std::vector<std::uint8_t> WavFile(const WavFixture& fixture, std::size_t& headerBytes) {
  const int sampleBytes = BytesPerSample(fixture.sample);
  const int blockAlign = sampleBytes * fixture.channels;
  const bool isFloat = fixture.sample == WavSample::kFloat32;
  const std::uint16_t formatTag = fixture.extensible ? 0xFFFE : (isFloat ? 3 : 1);

  std::vector<std::uint8_t> fmt;
  PutLe(fmt, formatTag, 2);
  PutLe(fmt, static_cast<std::uint64_t>(fixture.channels), 2);
  PutLe(fmt, static_cast<std::uint64_t>(fixture.rate), 4);
  PutLe(fmt, static_cast<std::uint64_t>(fixture.rate) * static_cast<std::uint64_t>(blockAlign), 4);
  PutLe(fmt, static_cast<std::uint64_t>(blockAlign), 2);
  PutLe(fmt, static_cast<std::uint64_t>(sampleBytes * 8), 2);
  if (fixture.extensible) {
    PutLe(fmt, 22, 2);                                           // size of the extension
    PutLe(fmt, static_cast<std::uint64_t>(sampleBytes * 8), 2);  // valid bits
    const std::uint32_t mask = fixture.channels == 1 ? 0x4 : (fixture.channels == 2 ? 0x3 : 0);
    PutLe(fmt, mask, 4);
    // The subformat GUID: the format tag followed by the fixed tail 00000000-0010-8000-00AA00389B71.
    static constexpr std::uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    PutLe(fmt, isFloat ? 3 : 1, 2);
    fmt.insert(fmt.end(), std::begin(kTail), std::end(kTail));
  }

  std::vector<std::uint8_t> data;
  data.reserve(static_cast<std::size_t>(fixture.frames * blockAlign + fixture.strayBytes));
  for (float sample : WavSignalSamples(fixture)) PutSample(data, fixture.sample, sample);
  data.insert(data.end(), static_cast<std::size_t>(fixture.strayBytes), 0);
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(fixture.silentFrames * blockAlign) + data.size();

  std::vector<std::uint8_t> out;
  PutTag(out, fixture.rf64 ? "RF64" : "RIFF");
  PutLe(out, 0, 4);  // fixed up below
  PutTag(out, "WAVE");
  std::size_t ds64 = 0;
  if (fixture.rf64) {
    PutTag(out, "ds64");
    PutLe(out, 28, 4);
    ds64 = out.size();
    PutLe(out, 0, 8);  // the RIFF size, fixed up below
    PutLe(out, dataBytes, 8);
    PutLe(out, dataBytes / static_cast<std::uint64_t>(blockAlign), 8);
    PutLe(out, 0, 4);  // no table of other chunks' sizes
  }
  PutTag(out, "fmt ");
  PutLe(out, fmt.size(), 4);
  out.insert(out.end(), fmt.begin(), fmt.end());
  auto putChunk = [&out](const std::string& name) {
    std::string tag = (name + "    ").substr(0, 4);
    PutTag(out, tag.c_str());
    static constexpr std::uint8_t kBody[5] = {'t', 'e', 's', 't', 0};
    PutLe(out, sizeof kBody, 4);
    out.insert(out.end(), std::begin(kBody), std::end(kBody));
    out.push_back(0);  // chunks are padded to an even size
  };
  for (const std::string& name : fixture.extraChunks) putChunk(name);
  PutTag(out, "data");
  PutLe(out,
        fixture.rf64 ? 0xFFFFFFFF : fixture.statedDataBytes.value_or(static_cast<std::uint32_t>(dataBytes)),
        4);
  headerBytes = out.size();
  out.insert(out.end(), data.begin(), data.end());
  if (dataBytes % 2 != 0) out.push_back(0);
  for (const std::string& name : fixture.chunksAfterData) putChunk(name);
  const std::uint64_t riffSize = out.size() - 8 + dataBytes - data.size();
  if (fixture.rf64) {
    for (int i = 0; i < 8; ++i) out[ds64 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  }
  const std::uint32_t riffField = fixture.rf64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(riffSize);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riffField >> (8 * i));
  return out;
}

}  // namespace

std::vector<std::uint8_t> WavBytes(const WavFixture& fixture) {
  std::size_t headerBytes = 0;
  return WavFile(fixture, headerBytes);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteWav(const std::filesystem::path& path, const WavFixture& fixture) {
  std::size_t headerBytes = 0;
  const std::vector<std::uint8_t> bytes = WavFile(fixture, headerBytes);
  if (fixture.silentFrames == 0) return WriteBytes(path, bytes);
  // The header, a hole for the silence, then the signal (and the pad byte) at the end.
  const off_t holeBytes =
      static_cast<off_t>(fixture.silentFrames * BytesPerSample(fixture.sample) * fixture.channels);
  const std::size_t tailBytes = bytes.size() - headerBytes;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = fd >= 0 && write(fd, bytes.data(), headerBytes) == static_cast<ssize_t>(headerBytes) &&
                 ftruncate(fd, static_cast<off_t>(headerBytes) + holeBytes) == 0 &&
                 pwrite(fd, bytes.data() + headerBytes, tailBytes,
                        static_cast<off_t>(headerBytes) + holeBytes) == static_cast<ssize_t>(tailBytes);
  if (fd >= 0) written = close(fd) == 0 && written;
  if (!written) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tunelet::testing
