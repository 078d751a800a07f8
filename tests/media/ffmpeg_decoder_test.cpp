// The WAV, MP3 and WMA decoder: lengths, decoded content, sample-accurate seeking, and broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "support/ffmpeg_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::Encoding;
using testing::TempDir;
using testing::WavSample;
using testing::WavSignal;
using testing::WavSpec;

// More than any fixture here holds: a decoder that never ends fails instead of hanging.
constexpr std::int64_t kReadBound = 10'000'000;

std::vector<float> ReadAll(Decoder& decoder, std::int64_t limit = kReadBound) {
  std::vector<float> all;
  std::vector<float> block(4096 * static_cast<std::size_t>(decoder.Channels()));
  std::int64_t frames = 0;
  while (frames < limit) {
    std::size_t got = decoder.Read(block.data(), 4096);
    if (got == 0) break;
    all.insert(all.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(got) * decoder.Channels());
    frames += static_cast<std::int64_t>(got);
  }
  return all;
}

std::unique_ptr<Decoder> Open(const std::filesystem::path& path, FileKind kind) {
  Result error = Result::kSuccess;
  auto decoder = OpenFfmpegDecoder(path.string(), kind, error);
  EXPECT_EQ(decoder != nullptr, error == Result::kSuccess) << "result " << static_cast<int>(error);
  return decoder;
}

FileKind KindOf(Encoding encoding) { return encoding == Encoding::kWma ? FileKind::kAsf : FileKind::kMpeg; }

// ---- WAV: exact length and content for every sample format ----

struct WavCase {
  std::string name;
  WavSpec spec;
  float tolerance;  // quantisation step of the format
};

std::vector<WavCase> WavCases() {
  auto spec = [](WavSample sample, int rate, int channels, std::int64_t frames) {
    WavSpec s;
    s.sample = sample;
    s.rate = rate;
    s.channels = channels;
    s.frames = frames;
    s.signal = WavSignal::kNoise;
    return s;
  };
  std::vector<WavCase> cases = {
      {"u8_mono_8k", spec(WavSample::kUnsigned8, 8000, 1, 8001), 1.0f / 64},
      {"s16_stereo_44k", spec(WavSample::kSigned16, 44100, 2, 44100), 1.0f / 16384},
      {"s24_stereo_48k", spec(WavSample::kSigned24, 48000, 2, 47999), 1e-5f},
      {"s32_mono_22k", spec(WavSample::kSigned32, 22050, 1, 22050 * 2 + 7), 1e-6f},
      {"f32_6ch_96k", spec(WavSample::kFloat32, 96000, 6, 9601), 1e-7f},
      {"one_frame", spec(WavSample::kSigned16, 44100, 2, 1), 1.0f / 16384},
      {"no_frames", spec(WavSample::kSigned16, 44100, 2, 0), 1.0f / 16384},
  };
  WavCase extensible = {"s24_extensible_extra_chunks", spec(WavSample::kSigned24, 44100, 2, 12345), 1e-5f};
  extensible.spec.extensible = true;
  extensible.spec.extraChunks = {"LIST", "fact", "junk"};
  cases.push_back(extensible);
  WavCase floatExtensible = {"f32_extensible", spec(WavSample::kFloat32, 32000, 2, 3200), 1e-7f};
  floatExtensible.spec.extensible = true;
  cases.push_back(floatExtensible);
  return cases;
}

class WavFormats : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavFormats, LengthIsExactAndSamplesMatchTheFile) {
  const WavCase& c = GetParam();
  TempDir dir;
  testing::WriteWav(dir / "a.wav", c.spec);
  auto decoder = Open(dir / "a.wav", FileKind::kWave);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->SampleRate(), c.spec.rate);
  EXPECT_EQ(decoder->Channels(), c.spec.channels);
  EXPECT_EQ(decoder->LengthFrames(), c.spec.frames);
  std::vector<float> expected = testing::WavSignalSamples(c.spec);
  std::vector<float> got = ReadAll(*decoder);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], expected[i], c.tolerance) << "sample " << i;
  float after[8];
  EXPECT_EQ(decoder->Read(after, 1), 0u) << "Read after the end";
}

INSTANTIATE_TEST_SUITE_P(Wav, WavFormats, ::testing::ValuesIn(WavCases()),
                         [](const auto& info) { return info.param.name; });

// A data chunk may claim more than the file holds (a cut download, a writer that never finished).
TEST(WavData, ClaimPastTheEndCountsOnlyWhatIsThere) {
  WavSpec spec;
  spec.frames = 10000;
  std::vector<std::uint8_t> bytes = testing::WavBytes(spec);
  struct Cut {
    std::size_t dropBytes;
    std::int64_t frames;
  };
  // 4 bytes a frame: a cut through a frame leaves that frame out.
  for (Cut cut : {Cut{4000, 9000}, Cut{4002, 8999}, Cut{1, 9999}, Cut{40000, 0}}) {
    TempDir dir;
    std::vector<std::uint8_t> cutBytes(bytes.begin(),
                                       bytes.end() - static_cast<std::ptrdiff_t>(cut.dropBytes));
    testing::WriteBytes(dir / "cut.wav", cutBytes);
    auto decoder = Open(dir / "cut.wav", FileKind::kWave);
    ASSERT_TRUE(decoder) << cut.dropBytes;
    EXPECT_EQ(decoder->LengthFrames(), cut.frames) << cut.dropBytes;
    EXPECT_EQ(static_cast<std::int64_t>(ReadAll(*decoder).size()) / 2, cut.frames) << cut.dropBytes;
  }
}

// ---- MP3 and WMA: length and alignment against the source ----

struct EncodedCase {
  Encoding encoding;
  int rate;
  int channels;
  bool exactLength;  // the tags give delay and padding, so the length is the source's to the frame
};

std::string EncodedName(const ::testing::TestParamInfo<EncodedCase>& info) {
  std::string name = testing::EncodingName(info.param.encoding) + "_" + std::to_string(info.param.rate) +
                     "_" + std::to_string(info.param.channels) + "ch";
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class EncodedLength : public ::testing::TestWithParam<EncodedCase> {};

// The source is silent for its first half and then a loud tone, so the tone's start shows whether the
// encoder delay was dropped and nothing more.
TEST_P(EncodedLength, LengthMatchesTheSourceAndTheToneStartsInPlace) {
  const EncodedCase& c = GetParam();
  TempDir dir;
  WavSpec spec;
  spec.rate = c.rate;
  spec.channels = c.channels;
  spec.frames = c.rate * 2 + 123;
  spec.frequency = 1000;
  std::vector<std::uint8_t> bytes = testing::WavBytes(spec);
  const std::int64_t onset = c.rate;
  const std::size_t dataStart = bytes.size() - static_cast<std::size_t>(spec.frames * 2 * c.channels);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(dataStart),
            bytes.begin() + static_cast<std::ptrdiff_t>(dataStart + onset * 2 * c.channels), 0);
  testing::WriteBytes(dir / "source.wav", bytes);
  auto file = dir / ("encoded" + testing::EncodingExtension(c.encoding));
  testing::EncodeWithFfmpeg(dir / "source.wav", file, c.encoding);

  auto decoder = Open(file, KindOf(c.encoding));
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->SampleRate(), c.rate);
  EXPECT_EQ(decoder->Channels(), c.channels);
  const std::int64_t tolerance = c.exactLength ? 1 : c.rate * 30 / 1000;
  EXPECT_NEAR(static_cast<double>(decoder->LengthFrames()), static_cast<double>(spec.frames),
              static_cast<double>(tolerance));

  std::vector<float> got = ReadAll(*decoder);
  EXPECT_EQ(static_cast<std::int64_t>(got.size()) / c.channels, decoder->LengthFrames())
      << "what plays is the length";
  std::int64_t heard = -1;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::fabs(got[i]) > 0.25f) {
      heard = static_cast<std::int64_t>(i) / c.channels;
      break;
    }
  }
  // A misplaced delay would move the tone by a whole frame (576 or more samples).
  if (c.encoding != Encoding::kWma) {
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(onset), 64.0);
  } else {
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(onset), c.rate * 0.06);
  }
}

INSTANTIATE_TEST_SUITE_P(Encoded, EncodedLength,
                         ::testing::Values(EncodedCase{Encoding::kMp3Cbr, 44100, 2, true},
                                           EncodedCase{Encoding::kMp3Cbr, 22050, 1, true},
                                           EncodedCase{Encoding::kMp3Cbr, 48000, 2, true},
                                           EncodedCase{Encoding::kMp3Vbr, 44100, 2, true},
                                           EncodedCase{Encoding::kMp3Vbr, 16000, 1, true},
                                           EncodedCase{Encoding::kMp3VbrNoXing, 44100, 2, false},
                                           EncodedCase{Encoding::kMp3VbrNoXing, 24000, 1, false},
                                           EncodedCase{Encoding::kWma, 44100, 2, false},
                                           EncodedCase{Encoding::kWma, 22050, 1, false}),
                         EncodedName);

// ---- Seeking: after a seek the decoder gives exactly what a decode from the start gives there ----

struct SeekCase {
  std::string name;
  Encoding encoding;
  bool wav;
};

class SeekAccuracy : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekAccuracy, OutputAfterSeekMatchesAStraightDecode) {
  const SeekCase& c = GetParam();
  TempDir dir;
  WavSpec spec;
  spec.frames = 44100 * 4;
  spec.signal = WavSignal::kNoise;
  spec.amplitude = 0.3;
  testing::WriteWav(dir / "noise.wav", spec);
  auto file = dir / "noise.wav";
  FileKind kind = FileKind::kWave;
  if (!c.wav) {
    file = dir / ("noise" + testing::EncodingExtension(c.encoding));
    testing::EncodeWithFfmpeg(dir / "noise.wav", file, c.encoding);
    kind = KindOf(c.encoding);
  }
  auto straight = Open(file, kind);
  ASSERT_TRUE(straight);
  const std::vector<float> reference = ReadAll(*straight);
  const int channels = straight->Channels();
  const std::int64_t length = straight->LengthFrames();
  ASSERT_EQ(static_cast<std::int64_t>(reference.size()) / channels, length);

  auto seeking = Open(file, kind);
  ASSERT_TRUE(seeking);
  ASSERT_EQ(seeking->LengthFrames(), length);
  // Out of order on one decoder, so each seek starts from whatever state the last one left.
  const std::vector<std::int64_t> targets = {length / 2, 0,          length - 1000,    1, 1151, 1152 * 7 + 3,
                                             length / 3, length - 1, length / 2 + 577, 0};
  std::vector<float> got(4096 * static_cast<std::size_t>(channels));
  for (std::int64_t target : targets) {
    ASSERT_TRUE(seeking->Seek(target)) << target;
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(4096, length - target));
    std::size_t n = seeking->Read(got.data(), want);
    ASSERT_EQ(n, want) << "at " << target;
    for (std::size_t i = 0; i < n * static_cast<std::size_t>(channels); ++i) {
      ASSERT_NEAR(got[i], reference[static_cast<std::size_t>(target * channels) + i], 1e-5)
          << "seek to " << target << ", sample " << i;
    }
  }
  ASSERT_TRUE(seeking->Seek(length));
  EXPECT_EQ(seeking->Read(got.data(), 16), 0u) << "a seek to the length is the end";
  EXPECT_FALSE(seeking->Seek(length + 1));
  EXPECT_EQ(seeking->Read(got.data(), 16), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, SeekAccuracy,
                         ::testing::Values(SeekCase{"wav", Encoding::kMp3Cbr, true},
                                           SeekCase{"mp3_cbr", Encoding::kMp3Cbr, false},
                                           SeekCase{"mp3_vbr", Encoding::kMp3Vbr, false},
                                           SeekCase{"mp3_vbr_no_xing", Encoding::kMp3VbrNoXing, false},
                                           SeekCase{"wma", Encoding::kWma, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tunelet::media
