// WAV capture: what is heard, at real-time pace, goes to a 44.1 kHz stereo 32-bit float WAV file. The
// sizes in the header are written when the sink closes.
#include <cstdio>

#include "media/paced_sink.h"

namespace tunelet::media {
namespace {

constexpr std::uint32_t kFrameBytes = kSinkChannels * sizeof(float);
constexpr long kHeaderBytes = 44;

void PutLe(unsigned char* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

class WavSink final : public PacedSink {
 public:
  explicit WavSink(std::FILE* file) : file_(file) { WriteHeader(); }
  ~WavSink() override {
    WriteHeader();
    std::fclose(file_);
  }
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

 protected:
  bool Heard(const float* interleaved, std::size_t frames) override {
    const std::size_t wrote = std::fwrite(interleaved, kFrameBytes, frames, file_);
    dataBytes_ += static_cast<std::uint64_t>(wrote) * kFrameBytes;
    return wrote == frames;
  }

 private:
  // Float samples are written in the machine's order, which on every platform this builds for is the
  // little-endian order WAV wants.
  void WriteHeader() {
    const std::uint64_t limit = 0xFFFFFFFFu - kHeaderBytes;
    const auto data = static_cast<std::uint32_t>(dataBytes_ < limit ? dataBytes_ : limit);
    unsigned char header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutLe(header + 4, data + kHeaderBytes - 8, 4);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 3, 2);  // IEEE float
    PutLe(header + 22, kSinkChannels, 2);
    PutLe(header + 24, kSinkRate, 4);
    PutLe(header + 28, kSinkRate * kFrameBytes, 4);
    PutLe(header + 32, kFrameBytes, 2);
    PutLe(header + 34, 32, 2);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    PutLe(header + 40, data, 4);
    const long at = std::ftell(file_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file_);
    if (at > kHeaderBytes) std::fseek(file_, at, SEEK_SET);
    std::fflush(file_);
  }

  std::FILE* file_;
  std::uint64_t dataBytes_ = 0;
};

}  // namespace

std::unique_ptr<Sink> MakeWavSink(const std::string& path, Result& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = Result::kNoAudioOutput;
    return nullptr;
  }
  return std::make_unique<WavSink>(file);
}

}  // namespace tunelet::media
