// WAV capture: what is heard, at real-time pace, goes to a stereo 32-bit float WAV file at the rate of
// the first file played into it. One capture file per path for the whole process: each alias opened
// later (the player reopens its file after a stop) adds what it plays to the end, resampled to that
// rate, so the file holds the whole session. The sizes in the header are brought up to date whenever
// an alias closes.
#include <cstdio>
#include <map>
#include <mutex>

#include "media/paced_sink.h"

namespace tunelet::media {
namespace {

constexpr std::uint32_t kFrameBytes = kSinkChannels * sizeof(float);
constexpr long kHeaderBytes = 44;

void PutLe(unsigned char* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

class CaptureFile {
 public:
  CaptureFile(std::FILE* file, int rate) : rate_(static_cast<std::uint32_t>(rate)), file_(file) {
    WriteHeader();
  }
  ~CaptureFile() {
    WriteHeader();
    std::fclose(file_);
  }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  bool Append(const float* interleaved, std::size_t frames) {
    std::lock_guard lock(mutex_);
    const std::size_t wrote = std::fwrite(interleaved, kFrameBytes, frames, file_);
    dataBytes_ += static_cast<std::uint64_t>(wrote) * kFrameBytes;
    return wrote == frames;
  }

  // Float samples are written in the machine's order, which on every platform this builds for is the
  // little-endian order WAV wants.
  void WriteHeader() {
    std::lock_guard lock(mutex_);
    const std::uint64_t limit = 0xFFFFFFFFu - kHeaderBytes;
    const auto data = static_cast<std::uint32_t>(dataBytes_ < limit ? dataBytes_ : limit);
    unsigned char header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                          'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutLe(header + 4, data + kHeaderBytes - 8, 4);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 3, 2);  // IEEE float
    PutLe(header + 22, kSinkChannels, 2);
    PutLe(header + 24, rate_, 4);
    PutLe(header + 28, rate_ * kFrameBytes, 4);
    PutLe(header + 32, kFrameBytes, 2);
    PutLe(header + 34, 32, 2);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    PutLe(header + 40, data, 4);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file_);
    std::fseek(file_, 0, SEEK_END);
    std::fflush(file_);
  }

  int rate() const { return static_cast<int>(rate_); }

 private:
  const std::uint32_t rate_;
  std::mutex mutex_;
  std::FILE* file_;
  std::uint64_t dataBytes_ = 0;
};

class WavSink final : public PacedSink {
 public:
  explicit WavSink(std::shared_ptr<CaptureFile> file) : PacedSink(file->rate()), file_(std::move(file)) {}
  ~WavSink() override {
    DeliverDue();
    file_->WriteHeader();
  }
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

 protected:
  bool Heard(const float* interleaved, std::size_t frames) override {
    return file_->Append(interleaved, frames);
  }

 private:
  std::shared_ptr<CaptureFile> file_;
};

}  // namespace

std::unique_ptr<Sink> MakeWavSink(const std::string& path, int rate, Result& error) {
  // Kept until the process ends, so that every alias of the session writes into the one file.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<CaptureFile>> files;
  std::lock_guard lock(mutex);
  std::shared_ptr<CaptureFile>& file = files[path];
  if (!file) {
    std::FILE* opened = std::fopen(path.c_str(), "wb");
    if (opened == nullptr) {
      files.erase(path);
      error = Result::kNoAudioOutput;
      return nullptr;
    }
    file = std::make_shared<CaptureFile>(opened, rate);
  }
  return std::make_unique<WavSink>(file);
}

}  // namespace tunelet::media
