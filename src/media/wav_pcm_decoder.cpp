#include "media/wav_pcm_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tunelet::media {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

float Sample(const std::uint8_t* p, WavEncoding encoding, int bytes) {
  if (encoding == WavEncoding::kFloat) {
    if (bytes == 4) {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    double v;
    std::memcpy(&v, p, 8);
    return static_cast<float>(v);
  }
  switch (bytes) {
    case 1:
      return (static_cast<float>(p[0]) - 128.0f) * (1.0f / 128.0f);
    case 2:
      return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) * (1.0f / 32768.0f);
    case 3: {
      std::int32_t v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) | (p[1] << 16) |
                                                 (static_cast<std::uint32_t>(p[2]) << 24));
      return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
    default: {
      std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                                 (static_cast<std::uint32_t>(p[3]) << 24));
      return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
  }
}

class PcmWavDecoder : public Decoder {
 public:
  PcmWavDecoder(std::unique_ptr<MediaFile> file, const WavLayout& layout)
      : file_(std::move(file)),
        layout_(layout),
        buffer_(kChunkBytes - kChunkBytes % layout.blockAlign),
        failedBefore_(file_->FailedReads()) {}

  int SampleRate() const override { return layout_.rate; }
  int Channels() const override { return layout_.channels; }
  std::int64_t LengthFrames() const override { return layout_.Frames(); }

  std::size_t Read(float* out, std::size_t frames) override {
    const std::size_t block = static_cast<std::size_t>(layout_.blockAlign);
    const std::size_t samplesPerFrame = static_cast<std::size_t>(layout_.channels);
    const int width = layout_.bytesPerSample;
    std::size_t done = 0;
    while (done < frames && position_ < layout_.Frames()) {
      std::size_t want = std::min<std::size_t>(
          {frames - done, buffer_.size() / block, static_cast<std::size_t>(layout_.Frames() - position_)});
      std::size_t got =
          file_->ReadAt(layout_.dataOffset + position_ * layout_.blockAlign, buffer_.data(), want * block) /
          block;
      const std::uint8_t* p = buffer_.data();
      float* dst = out + done * samplesPerFrame;
      for (std::size_t i = 0; i < got * samplesPerFrame; ++i, p += width)
        dst[i] = Sample(p, layout_.encoding, width);
      done += got;
      position_ += static_cast<std::int64_t>(got);
      if (got < want) break;  // an I/O error or a file cut shorter: the next Read tries again
    }
    return done;
  }

  bool ReadFailed() const override { return file_->FailedReads() > failedBefore_; }

  bool Seek(std::int64_t frame) override {
    failedBefore_ = file_->FailedReads();
    if (frame < 0 || frame > layout_.Frames()) {
      position_ = layout_.Frames();
      return false;
    }
    position_ = frame;
    return true;
  }

 private:
  std::unique_ptr<MediaFile> file_;
  WavLayout layout_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t position_ = 0;
  std::int64_t failedBefore_ = 0;  // file_'s failed reads at the last Seek
};

}  // namespace

std::unique_ptr<Decoder> MakePcmWavDecoder(std::unique_ptr<MediaFile> file, const WavLayout& layout) {
  return std::make_unique<PcmWavDecoder>(std::move(file), layout);
}

}  // namespace tunelet::media
