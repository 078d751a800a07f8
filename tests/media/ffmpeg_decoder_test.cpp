// The WAV, MP3 and WMA decoder: lengths, decoded content, sample-accurate seeking, and broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "support/audio_analysis.h"
#include "support/byte_patch.h"
#include "support/decoder_reads.h"
#include "support/ffmpeg_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::Encoding;
using testing::TempDir;
using testing::WavFixture;
using testing::WavSample;
using testing::WavSignal;

using testing::kReadBound;
using testing::ReadAll;

std::unique_ptr<Decoder> Open(const std::filesystem::path& path, FileKind kind) {
  Result error = Result::kSuccess;
  auto decoder = OpenFfmpegDecoder(path.string(), kind, error);
  EXPECT_EQ(decoder != nullptr, error == Result::kSuccess) << "result " << static_cast<int>(error);
  return decoder;
}

FileKind KindOf(Encoding encoding) {
  if (testing::IsWav(encoding)) return FileKind::kWave;
  return encoding == Encoding::kWma || encoding == Encoding::kWmaLow ? FileKind::kAsf : FileKind::kMpeg;
}

// ---- WAV: exact length and content for every sample format ----

struct WavCase {
  std::string name;
  WavFixture fixture;
  float tolerance;  // quantisation step of the format
};
void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

std::vector<WavCase> WavCases() {
  auto noise = [](WavSample sample, int rate, int channels, std::int64_t frames) {
    WavFixture s;
    s.sample = sample;
    s.rate = rate;
    s.channels = channels;
    s.frames = frames;
    s.signal = WavSignal::kNoise;
    return s;
  };
  std::vector<WavCase> cases = {
      {"u8_mono_8k", noise(WavSample::kUnsigned8, 8000, 1, 8001), 1.0f / 64},
      {"s16_stereo_44k", noise(WavSample::kSigned16, 44100, 2, 44100), 1.0f / 16384},
      {"s24_stereo_48k", noise(WavSample::kSigned24, 48000, 2, 47999), 1e-5f},
      {"s32_mono_22k", noise(WavSample::kSigned32, 22050, 1, 22050 * 2 + 7), 1e-6f},
      {"f32_6ch_96k", noise(WavSample::kFloat32, 96000, 6, 9601), 1e-7f},
      {"one_frame", noise(WavSample::kSigned16, 44100, 2, 1), 1.0f / 16384},
      {"no_frames", noise(WavSample::kSigned16, 44100, 2, 0), 1.0f / 16384},
  };
  WavCase extensible = {"s24_extensible_extra_chunks", noise(WavSample::kSigned24, 44100, 2, 12345), 1e-5f};
  extensible.fixture.extensible = true;
  extensible.fixture.extraChunks = {"LIST", "fact", "junk"};
  cases.push_back(extensible);
  WavCase floatExtensible = {"f32_extensible", noise(WavSample::kFloat32, 32000, 2, 3200), 1e-7f};
  floatExtensible.fixture.extensible = true;
  cases.push_back(floatExtensible);
  return cases;
}

class WavFormats : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavFormats, LengthIsExactAndSamplesMatchTheFile) {
  const WavCase& c = GetParam();
  TempDir dir;
  testing::WriteWav(dir / "a.wav", c.fixture);
  auto decoder = Open(dir / "a.wav", FileKind::kWave);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->SampleRate(), c.fixture.rate);
  EXPECT_EQ(decoder->Channels(), c.fixture.channels);
  EXPECT_EQ(decoder->LengthFrames(), c.fixture.frames);
  std::vector<float> expected = testing::WavSignalSamples(c.fixture);
  std::vector<float> got = ReadAll(*decoder);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], expected[i], c.tolerance) << "sample " << i;
  float after[8];
  EXPECT_EQ(decoder->Read(after, 1), 0u) << "Read after the end";
}

INSTANTIATE_TEST_SUITE_P(Wav, WavFormats, ::testing::ValuesIn(WavCases()),
                         [](const auto& info) { return info.param.name; });

// Layouts the fixture writer does not make, built byte by byte: 64-bit float, an odd-sized chunk with
// its pad byte, the data chunk before the fmt chunk, a block size that disagrees with the samples.
struct HandMadeWav {
  std::string name;
  int tag, channels, bits, blockAlign;
  bool dataFirst;
  std::string oddChunk;  // body of a chunk before the data, odd-sized so a pad byte follows
};

std::vector<std::uint8_t> BuildWav(const HandMadeWav& w, const std::vector<double>& samples) {
  std::vector<std::uint8_t> fmt, data, out;
  auto put = [](std::vector<std::uint8_t>& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto chunk = [&](std::vector<std::uint8_t>& b, const char* id, const std::vector<std::uint8_t>& body) {
    b.insert(b.end(), id, id + 4);
    put(b, body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
  };
  put(fmt, static_cast<std::uint64_t>(w.tag), 2);
  put(fmt, static_cast<std::uint64_t>(w.channels), 2);
  put(fmt, 44100, 4);
  put(fmt, 44100u * static_cast<std::uint64_t>(w.blockAlign), 4);
  put(fmt, static_cast<std::uint64_t>(w.blockAlign), 2);
  put(fmt, static_cast<std::uint64_t>(w.bits), 2);
  for (double v : samples) {
    if (w.tag == 3 && w.bits == 64) {
      std::uint64_t bitsOf;
      std::memcpy(&bitsOf, &v, 8);
      put(data, bitsOf, 8);
    } else {
      put(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(std::lround(v * 32767))), 2);
    }
  }
  std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
  if (!w.oddChunk.empty())
    chunk(body, "junk", std::vector<std::uint8_t>(w.oddChunk.begin(), w.oddChunk.end()));
  if (w.dataFirst) chunk(body, "data", data);
  chunk(body, "fmt ", fmt);
  if (!w.dataFirst) chunk(body, "data", data);
  out = {'R', 'I', 'F', 'F'};
  put(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(WavLayouts, HandMadeFilesDecodeExactly) {
  const std::vector<HandMadeWav> cases = {
      {"float64_stereo", 3, 2, 64, 16, false, ""},
      {"odd_chunk_before_data", 1, 2, 16, 4, false, "abc"},
      {"data_before_fmt", 1, 1, 16, 2, true, ""},
      {"block_size_too_big", 1, 2, 16, 6, false, ""},
  };
  std::vector<double> samples;
  for (int i = 0; i < 2000; ++i) samples.push_back(std::sin(i * 0.05) * 0.5);
  for (const HandMadeWav& c : cases) {
    TempDir dir;
    testing::WriteBytes(dir / "a.wav", BuildWav(c, samples));
    auto decoder = Open(dir / "a.wav", FileKind::kWave);
    ASSERT_TRUE(decoder) << c.name;
    EXPECT_EQ(decoder->Channels(), c.channels) << c.name;
    EXPECT_EQ(decoder->LengthFrames(), static_cast<std::int64_t>(samples.size()) / c.channels) << c.name;
    std::vector<float> got = ReadAll(*decoder);
    ASSERT_EQ(got.size(), samples.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], samples[i], 1.0 / 16384) << c.name << " " << i;
  }
}

// A data chunk may claim more than the file holds (a cut download, a writer that never finished).
TEST(WavData, ClaimPastTheEndCountsOnlyWhatIsThere) {
  WavFixture fixture;
  fixture.frames = 10000;
  std::vector<std::uint8_t> bytes = testing::WavBytes(fixture);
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
void PrintTo(const EncodedCase& c, std::ostream* os) {
  *os << testing::EncodingName(c.encoding) << ' ' << c.rate << " Hz " << c.channels << " ch";
}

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
  WavFixture fixture;
  fixture.rate = c.rate;
  fixture.channels = c.channels;
  fixture.frames = c.rate * 2 + 123;
  fixture.frequency = 1000;
  std::vector<std::uint8_t> bytes = testing::WavBytes(fixture);
  const std::int64_t onset = c.rate;
  const std::size_t dataStart = bytes.size() - static_cast<std::size_t>(fixture.frames * 2 * c.channels);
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
  EXPECT_NEAR(static_cast<double>(decoder->LengthFrames()), static_cast<double>(fixture.frames),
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
                                           EncodedCase{Encoding::kMp3Vbri, 44100, 2, false},
                                           EncodedCase{Encoding::kWma, 44100, 2, false},
                                           EncodedCase{Encoding::kWma, 22050, 1, false}),
                         EncodedName);

// What plays from the start is what the ffmpeg command decodes, sample for sample: nothing lost at the
// start (a seek to the start that lands past the first packet), nothing added or trimmed differently.
TEST(ReferenceDecode, OutputMatchesTheFfmpegCommand) {
  for (Encoding encoding : {Encoding::kMp3Cbr, Encoding::kMp3Vbr, Encoding::kWma, Encoding::kMp2}) {
    TempDir dir;
    WavFixture fixture;
    fixture.frames = 44100 * 2 + 555;
    fixture.signal = WavSignal::kNoise;
    testing::WriteWav(dir / "source.wav", fixture);
    const auto file = dir / ("encoded" + testing::EncodingExtension(encoding));
    testing::EncodeWithFfmpeg(dir / "source.wav", file, encoding);
    ASSERT_TRUE(testing::RunFfmpeg({"-i", file.string(), "-f", "f32le", (dir / "reference.raw").string()}));
    const testing::Recording reference =
        testing::ReadFloatRecording(dir / "reference.raw", fixture.rate, fixture.channels);

    auto decoder = Open(file, KindOf(encoding));
    ASSERT_TRUE(decoder);
    const std::vector<float> got = ReadAll(*decoder);
    ASSERT_EQ(got.size(), reference.samples.size()) << testing::EncodingName(encoding);
    // The command decodes layer 2 with the fixed-point decoder: 16-bit output, so a step of 2^-15.
    const double tolerance = encoding == Encoding::kMp2 ? 2.0 / 32768 : 1e-6;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], reference.samples[i], tolerance)
          << testing::EncodingName(encoding) << " sample " << i;
  }
}

// ---- Seeking: after a seek the decoder gives exactly what a decode from the start gives there ----

struct SeekCase {
  std::string name;
  Encoding encoding;
  bool wav;  // the PCM WAV itself, not an encoding of it
  int rate = 44100;
  int channels = 2;
  // How far a sample after a seek may stray from the straight decode. Exact but for float noise, except
  // where the codec fills bands with noise from a generator that a straight decode has run on; a seek
  // that lands even one sample off shows as differences of the noise's own size.
  double tolerance = 1e-5;
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekAccuracy : public ::testing::TestWithParam<SeekCase> {};

// Seeks `file` out of order on one decoder, so each seek starts from whatever state the last one left,
// and compares what follows each with a straight decode; `extra` adds targets. The start comes last
// again, where even a noise-filling codec must give exactly what it gave at first. Where an MP3's tag
// gives the length, the frames are indexed as the decoder reads: the first seek lands past what is
// indexed, the second before it, the third past it again.
void ExpectSeeksMatchAStraightDecode(const std::filesystem::path& file, FileKind kind, double tolerance,
                                     const std::vector<std::int64_t>& extra = {}) {
  auto straight = Open(file, kind);
  ASSERT_TRUE(straight);
  const std::vector<float> reference = ReadAll(*straight);
  const int channels = straight->Channels();
  const std::int64_t length = straight->LengthFrames();
  ASSERT_EQ(static_cast<std::int64_t>(reference.size()) / channels, length);

  auto seeking = Open(file, kind);
  ASSERT_TRUE(seeking);
  ASSERT_EQ(seeking->LengthFrames(), length);
  std::vector<std::int64_t> targets = {length / 2, 0,          length - 1000,   1, 1151, 1152 * 7 + 3,
                                       length / 3, length - 1, length / 2 + 577};
  targets.insert(targets.end(), extra.begin(), extra.end());
  targets.push_back(0);
  std::vector<float> got(4096 * static_cast<std::size_t>(channels));
  for (std::int64_t target : targets) {
    ASSERT_TRUE(seeking->Seek(target)) << target;
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(4096, length - target));
    std::size_t n = seeking->Read(got.data(), want);
    ASSERT_EQ(n, want) << "at " << target;
    const double near = target == 0 ? 1e-5 : tolerance;
    for (std::size_t i = 0; i < n * static_cast<std::size_t>(channels); ++i) {
      ASSERT_NEAR(got[i], reference[static_cast<std::size_t>(target * channels) + i], near)
          << "seek to " << target << ", sample " << i;
    }
  }
  ASSERT_TRUE(seeking->Seek(length));
  EXPECT_EQ(seeking->Read(got.data(), 16), 0u) << "a seek to the length is the end";
  EXPECT_FALSE(seeking->Seek(length + 1));
  EXPECT_EQ(seeking->Read(got.data(), 16), 0u);
}

TEST_P(SeekAccuracy, OutputAfterSeekMatchesAStraightDecode) {
  const SeekCase& c = GetParam();
  TempDir dir;
  WavFixture fixture;
  fixture.rate = c.rate;
  fixture.channels = c.channels;
  fixture.frames = c.rate * 4;
  fixture.signal = WavSignal::kNoise;
  fixture.amplitude = 0.3;
  testing::WriteWav(dir / "noise.wav", fixture);
  auto file = dir / "noise.wav";
  FileKind kind = FileKind::kWave;
  if (!c.wav) {
    file = dir / ("encoded" + testing::EncodingExtension(c.encoding));
    testing::EncodeWithFfmpeg(dir / "noise.wav", file, c.encoding);
    kind = KindOf(c.encoding);
  }
  ExpectSeeksMatchAStraightDecode(file, kind, c.tolerance);
}

// A joined MP3 whose parts change rate and channels plays at its first part's: its length is the parts'
// added up, each at its own rate, and a seek into any part finds what a straight decode gave there.
TEST(JoinedMp3, SeeksIntoEveryPartMatchAStraightDecode) {
  TempDir dir;
  struct Part {
    int rate;
    int channels;
    double seconds;
  };
  const Part parts[] = {{44100, 2, 1.5}, {22050, 1, 1.0}, {48000, 2, 1.0}, {44100, 1, 1.0}};
  std::vector<std::uint8_t> joined;
  double seconds = 0;
  for (const Part& part : parts) {
    WavFixture fixture;
    fixture.rate = part.rate;
    fixture.channels = part.channels;
    fixture.frames = static_cast<std::int64_t>(part.seconds * part.rate);
    fixture.signal = WavSignal::kNoise;
    fixture.amplitude = 0.3;
    testing::WriteWav(dir / "part.wav", fixture);
    testing::EncodeWithFfmpeg(dir / "part.wav", dir / "part.mp3", Encoding::kMp3VbrNoXing);
    std::ifstream in(dir / "part.mp3", std::ios::binary);
    joined.insert(joined.end(), std::istreambuf_iterator<char>(in), {});
    seconds += part.seconds;
  }
  testing::WriteBytes(dir / "joined.mp3", joined);
  auto decoder = Open(dir / "joined.mp3", FileKind::kMpeg);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->SampleRate(), 44100);
  EXPECT_EQ(decoder->Channels(), 2);
  // Each part carries its encoder's delay and padding, less than 0.1 s.
  EXPECT_NEAR(static_cast<double>(decoder->LengthFrames()) / 44100, seconds, 0.1 * std::size(parts));
  // Into each part, and across the ends of parts.
  const std::vector<std::int64_t> inParts = {44100 * 3 / 2 + 2000, 44100 * 2, 44100 * 2 + 12345,
                                             44100 * 3 - 100, 44100 * 3 + 20000};
  ExpectSeeksMatchAStraightDecode(dir / "joined.mp3", FileKind::kMpeg, 1e-4, inParts);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SeekAccuracy,
    ::testing::Values(SeekCase{"wav", Encoding::kMp3Cbr, true}, SeekCase{"mp3_cbr", Encoding::kMp3Cbr, false},
                      SeekCase{"mp3_vbr", Encoding::kMp3Vbr, false},
                      SeekCase{"mp3_vbr_no_xing", Encoding::kMp3VbrNoXing, false},
                      SeekCase{"mp3_vbri", Encoding::kMp3Vbri, false},
                      SeekCase{"mp3_cbr_mpeg2_mono", Encoding::kMp3Cbr, false, 24000, 1},
                      SeekCase{"mp3_mpeg2_mono", Encoding::kMp3Vbr, false, 22050, 1},
                      SeekCase{"mp2", Encoding::kMp2, false, 48000, 2},
                      SeekCase{"wma", Encoding::kWma, false},
                      SeekCase{"wma_mono_22k", Encoding::kWma, false, 22050, 1},
                      SeekCase{"wma_32k_noise_filled", Encoding::kWmaLow, false, 44100, 2, 0.1},
                      SeekCase{"wav_adpcm", Encoding::kWavAdpcm, false},
                      SeekCase{"wav_mulaw", Encoding::kWavMulaw, false, 8000, 1},
                      SeekCase{"wav_gsm", Encoding::kWavGsm, false, 8000, 1}),
    [](const auto& info) { return info.param.name; });

// Compressed WAV goes through a codec: its length is what plays, also when the data chunk is cut.
TEST(CompressedWav, LengthIsWhatPlaysWholeAndCut) {
  for (Encoding encoding : {Encoding::kWavAdpcm, Encoding::kWavMulaw, Encoding::kWavGsm}) {
    TempDir dir;
    WavFixture fixture;
    fixture.frames = 44100 * 2 + 99;
    testing::WriteWav(dir / "source.wav", fixture);
    testing::EncodeWithFfmpeg(dir / "source.wav", dir / "whole.wav", encoding);
    std::ifstream in(dir / "whole.wav", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    bytes.resize(bytes.size() / 2);
    testing::WriteBytes(dir / "cut.wav", bytes);
    for (const char* name : {"whole.wav", "cut.wav"}) {
      auto decoder = Open(dir / name, FileKind::kWave);
      ASSERT_TRUE(decoder) << name;
      const std::int64_t played = static_cast<std::int64_t>(ReadAll(*decoder).size()) / decoder->Channels();
      EXPECT_EQ(played, decoder->LengthFrames()) << testing::EncodingName(encoding) << " " << name;
      const double seconds =
          static_cast<double>(fixture.frames) / fixture.rate / (std::string(name) == "whole.wav" ? 1 : 2);
      // Within one codec block: GSM's are 40 ms long.
      EXPECT_NEAR(static_cast<double>(played) / decoder->SampleRate(), seconds, 0.045)
          << testing::EncodingName(encoding) << " " << name;
    }
  }
}

// ---- Broken files: each is refused with a clear code or plays as far as it decodes, then ends ----

enum class Outcome {
  kRefused,  // nullptr with kCorruptFile or kUnsupportedFormat
  kPlays,    // opens, plays a part of the good file's length, then Read returns 0
  kEither,   // random input: refusing and playing some frames are both fine; crashing or hanging is not
};

using Bytes = std::vector<std::uint8_t>;

struct Sources {
  Bytes wav, mp3, wma;
  std::int64_t mp3Frames = 0, wmaFrames = 0;
};

Bytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes Head(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

// The middle third replaced by noise: a damaged stretch with good audio after it.
Bytes NoisyMiddle(const Bytes& b) {
  Bytes out = b;
  Bytes noise = Random(b.size() / 3, 11);
  std::copy(noise.begin(), noise.end(), out.begin() + static_cast<std::ptrdiff_t>(b.size() / 3));
  return out;
}

std::uint32_t Le32At(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// One ASF payload's presentation time moved hours ahead, as a damaged packet header would. A payload's
// replicated data is its length 8, the media object's size and the time in milliseconds.
Bytes WildTimestamp(const Bytes& b) {
  Bytes out = b;
  for (std::size_t p = b.size() / 2; p + 9 < b.size(); ++p) {
    std::uint32_t size = Le32At(b, p + 1);
    std::uint32_t ms = Le32At(b, p + 5);
    if (b[p] == 8 && size > 100 && size < 10000 && ms > 1000 && ms < 100000) {
      for (int i = 0; i < 4; ++i) out[p + 5 + static_cast<std::size_t>(i)] = i == 2 ? 0x80 : 0;
      return out;
    }
  }
  ADD_FAILURE() << "no payload time found to damage";
  return out;
}

// The second half replaced by noise: the file turns corrupt in the middle.
Bytes NoisyTail(const Bytes& b) {
  Bytes out = Head(b, b.size() / 2);
  Bytes noise = Random(b.size() - out.size(), 7);
  out.insert(out.end(), noise.begin(), noise.end());
  return out;
}

struct BrokenCase {
  std::string name;
  FileKind kind;
  Bytes (*make)(const Sources&);
  Outcome outcome;
  double minShare = 0;  // for kPlays: the share of the good file's length that must still play
  double maxShare = 1;
  bool tagLength = false;  // the MP3's Info tag still agrees with the file, so its length stands
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

std::vector<BrokenCase> BrokenCases() {
  return {
      {"empty_wav", FileKind::kWave, [](const Sources&) { return Bytes{}; }, Outcome::kRefused},
      {"empty_mp3", FileKind::kMpeg, [](const Sources&) { return Bytes{}; }, Outcome::kRefused},
      {"empty_wma", FileKind::kAsf, [](const Sources&) { return Bytes{}; }, Outcome::kRefused},
      {"random_wav", FileKind::kWave, [](const Sources&) { return Random(65536, 1); }, Outcome::kRefused},
      {"random_mp3", FileKind::kMpeg, [](const Sources&) { return Random(65536, 2); }, Outcome::kEither},
      {"random_wma", FileKind::kAsf, [](const Sources&) { return Random(65536, 3); }, Outcome::kRefused},
      {"wav_riff_only", FileKind::kWave, [](const Sources& s) { return Head(s.wav, 12); }, Outcome::kRefused},
      {"wav_cut_in_fmt", FileKind::kWave, [](const Sources& s) { return Head(s.wav, 30); },
       Outcome::kRefused},
      {"wav_no_channels", FileKind::kWave,
       [](const Sources& s) {
         Bytes b = s.wav;
         b[22] = b[23] = 0;
         return b;
       },
       Outcome::kRefused},
      {"wav_rate_zero", FileKind::kWave,
       [](const Sources& s) {
         Bytes b = s.wav;
         testing::PutLe(b, 24, 0, 4);
         return b;
       },
       Outcome::kRefused},
      {"wav_fmt_size_absurd", FileKind::kWave,
       [](const Sources& s) {
         Bytes b = s.wav;
         testing::PutLe(b, 16, 0xFFFFFFF0u, 4);
         return b;
       },
       Outcome::kRefused},
      {"wav_bits_zero", FileKind::kWave,
       [](const Sources& s) {
         Bytes b = s.wav;
         b[34] = b[35] = 0;
         return b;
       },
       Outcome::kEither},
      {"wav_unknown_codec", FileKind::kWave,
       [](const Sources& s) {
         Bytes b = s.wav;
         b[20] = 0x34;
         b[21] = 0x12;
         return b;
       },
       Outcome::kRefused},
      // A tag size past the end of the file leads to no frame: the frames behind the real tag play.
      {"mp3_id3_size_absurd", FileKind::kMpeg,
       [](const Sources& s) {
         const Bytes tag = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
         Bytes b = s.mp3;
         b.insert(b.begin(), tag.begin(), tag.end());
         return b;
       },
       Outcome::kPlays, 0.95, 1.0, true},
      // Headers of a kind that does not exist (MPEG-2.5 layer 2), describing frames larger than any real one.
      {"mp3_oversized_frames", FileKind::kMpeg,
       [](const Sources&) {
         Bytes b;
         for (int frame = 0; frame < 20; ++frame) {
           Bytes f(2880, 0);
           f[0] = 0xFF, f[1] = 0xE5, f[2] = 0xE8, f[3] = 0xC0;
           b.insert(b.end(), f.begin(), f.end());
         }
         return b;
       },
       Outcome::kRefused},
      {"mp3_tag_only", FileKind::kMpeg, [](const Sources& s) { return Head(s.mp3, 10); }, Outcome::kRefused},
      {"mp3_cut_in_half", FileKind::kMpeg, [](const Sources& s) { return Head(s.mp3, s.mp3.size() / 2); },
       Outcome::kPlays, 0.4, 0.6},
      {"mp3_cut_mid_frame", FileKind::kMpeg, [](const Sources& s) { return Head(s.mp3, s.mp3.size() - 201); },
       Outcome::kPlays, 0.9, 1.0},
      {"mp3_corrupt_from_middle", FileKind::kMpeg, [](const Sources& s) { return NoisyTail(s.mp3); },
       Outcome::kPlays, 0.4, 0.6},
      // No frames at the middle of the audio: its Info tag is not trusted, and the scan's length stands.
      {"mp3_damaged_middle", FileKind::kMpeg, [](const Sources& s) { return NoisyMiddle(s.mp3); },
       Outcome::kPlays, 0.6, 0.72},
      {"mp3_flipped_bits", FileKind::kMpeg,
       [](const Sources& s) {
         Bytes b = s.mp3;
         for (std::size_t i = 700; i < b.size(); i += 97) b[i] ^= 0x5A;
         return b;
       },
       Outcome::kEither},
      {"wma_header_only", FileKind::kAsf, [](const Sources& s) { return Head(s.wma, 600); },
       Outcome::kRefused},
      {"wma_cut_in_half", FileKind::kAsf, [](const Sources& s) { return Head(s.wma, s.wma.size() / 2); },
       Outcome::kPlays, 0.35, 0.6},
      {"wma_corrupt_from_middle", FileKind::kAsf, [](const Sources& s) { return NoisyTail(s.wma); },
       Outcome::kPlays, 0.4, 0.6},
      // The damaged stretch plays as silence, so what follows keeps its time.
      {"wma_damaged_middle", FileKind::kAsf, [](const Sources& s) { return NoisyMiddle(s.wma); },
       Outcome::kPlays, 0.95, 1.0},
      // One wild timestamp must not stretch the file by hours of silence.
      {"wma_wild_timestamp", FileKind::kAsf, [](const Sources& s) { return WildTimestamp(s.wma); },
       Outcome::kPlays, 0.95, 1.0},
      {"mp3_as_wma", FileKind::kAsf, [](const Sources& s) { return s.mp3; }, Outcome::kRefused},
      {"wma_as_wav", FileKind::kWave, [](const Sources& s) { return s.wma; }, Outcome::kRefused},
      {"wav_as_wma", FileKind::kAsf, [](const Sources& s) { return s.wav; }, Outcome::kRefused},
  };
}

class BrokenFiles : public ::testing::TestWithParam<BrokenCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    WavFixture fixture;
    fixture.frames = 44100 * 3;
    fixture.signal = WavSignal::kNoise;
    sources_ = new Sources;
    sources_->wav = testing::WavBytes(fixture);
    testing::WriteBytes(*dir_ / "good.wav", sources_->wav);
    testing::EncodeWithFfmpeg(*dir_ / "good.wav", *dir_ / "good.mp3", Encoding::kMp3Cbr);
    testing::EncodeWithFfmpeg(*dir_ / "good.wav", *dir_ / "good.wma", Encoding::kWma);
    sources_->mp3 = Slurp(*dir_ / "good.mp3");
    sources_->wma = Slurp(*dir_ / "good.wma");
    sources_->mp3Frames = Open(*dir_ / "good.mp3", FileKind::kMpeg)->LengthFrames();
    sources_->wmaFrames = Open(*dir_ / "good.wma", FileKind::kAsf)->LengthFrames();
  }
  static void TearDownTestSuite() {
    delete sources_;
    delete dir_;
  }
  static Bytes Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static TempDir* dir_;
  static Sources* sources_;
};
TempDir* BrokenFiles::dir_ = nullptr;
Sources* BrokenFiles::sources_ = nullptr;

TEST_P(BrokenFiles, AreRefusedOrPlayAsFarAsTheyDecode) {
  const BrokenCase& c = GetParam();
  TempDir dir;
  testing::WriteBytes(dir / "broken.bin", c.make(*sources_));
  Result error = Result::kSuccess;
  auto decoder = OpenFfmpegDecoder((dir / "broken.bin").string(), c.kind, error);
  if (!decoder) {
    EXPECT_TRUE(error == Result::kCorruptFile || error == Result::kUnsupportedFormat)
        << "result " << static_cast<int>(error);
    EXPECT_NE(c.outcome, Outcome::kPlays);
    return;
  }
  EXPECT_NE(c.outcome, Outcome::kRefused);
  EXPECT_GE(decoder->Channels(), 1);
  EXPECT_LE(decoder->Channels(), 8);
  EXPECT_GT(decoder->SampleRate(), 0);
  const std::vector<float> all = ReadAll(*decoder);
  const int channels = decoder->Channels();
  const std::int64_t played = static_cast<std::int64_t>(all.size()) / channels;
  EXPECT_LT(played, kReadBound) << "never ends";
  EXPECT_LE(played, decoder->LengthFrames());
  float after[16];
  EXPECT_EQ(decoder->Read(after, 2), 0u) << "Read after the end";
  if (c.outcome == Outcome::kPlays) {
    const double good =
        static_cast<double>(c.kind == FileKind::kAsf ? sources_->wmaFrames : sources_->mp3Frames);
    EXPECT_GE(static_cast<double>(played), c.minShare * good);
    EXPECT_LE(static_cast<double>(played), c.maxShare * good);
    if (c.tagLength) {
      EXPECT_EQ(decoder->LengthFrames(), sources_->mp3Frames) << "the tag's length stands";
    } else {
      EXPECT_NEAR(static_cast<double>(decoder->LengthFrames()), static_cast<double>(played), 0.05 * good)
          << "the length is what the file still holds";
    }
    // What is left still seeks exactly: a seek finds what a straight decode gave there.
    for (std::int64_t target : {played / 5, played / 2, played * 4 / 5}) {
      ASSERT_TRUE(decoder->Seek(target));
      std::vector<float> got(1024 * static_cast<std::size_t>(channels));
      std::size_t n = decoder->Read(got.data(), 1024);
      ASSERT_EQ(static_cast<std::int64_t>(n), std::min<std::int64_t>(1024, played - target));
      for (std::size_t i = 0; i < n * static_cast<std::size_t>(channels); ++i)
        ASSERT_NEAR(got[i], all[static_cast<std::size_t>(target * channels) + i], 1e-5)
            << "seek to " << target;
    }
  }
  // Seeking about in what is left must not fail to end either.
  decoder->Seek(decoder->LengthFrames() / 2);
  EXPECT_LT(static_cast<std::int64_t>(ReadAll(*decoder).size()), kReadBound);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenFiles, ::testing::ValuesIn(BrokenCases()),
                         [](const auto& info) { return info.param.name; });

TEST(OpenErrors, MissingAndUnreadablePathsHaveTheirOwnCodes) {
  TempDir dir;
  struct Case {
    std::filesystem::path path;
    FileKind kind;
    Result error;
  };
  for (const Case& c : {Case{dir / "missing.mp3", FileKind::kMpeg, Result::kFileNotFound},
                        Case{dir / "missing.wav", FileKind::kWave, Result::kFileNotFound},
                        Case{dir / "missing.wma", FileKind::kAsf, Result::kFileNotFound},
                        Case{dir.path(), FileKind::kMpeg, Result::kFileUnreadable},
                        Case{dir.path(), FileKind::kAsf, Result::kFileUnreadable},
                        Case{dir / "x.mid", FileKind::kMidi, Result::kUnsupportedFormat}}) {
    Result error = Result::kSuccess;
    EXPECT_EQ(OpenFfmpegDecoder(c.path.string(), c.kind, error), nullptr) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

// Tags before and after the frames, and junk before the first one, leave the audio as it is.
TEST(Mp3Tags, TagsAroundTheFramesChangeNothing) {
  TempDir dir;
  WavFixture fixture;
  fixture.frames = 44100;
  fixture.signal = WavSignal::kNoise;
  testing::WriteWav(dir / "source.wav", fixture);
  testing::EncodeWithFfmpeg(dir / "source.wav", dir / "bare.mp3", Encoding::kMp3Vbr);
  std::ifstream in(dir / "bare.mp3", std::ios::binary);
  const std::vector<std::uint8_t> bare((std::istreambuf_iterator<char>(in)), {});
  auto reference = Open(dir / "bare.mp3", FileKind::kMpeg);
  ASSERT_TRUE(reference);
  const std::vector<float> expected = ReadAll(*reference);

  // An ID3v2 tag whose body is noise, as cover art can look; `footer` sets the ID3v2.4 footer flag.
  auto id3v2 = [](std::size_t size, bool footer) {
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0)};
    for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    std::vector<std::uint8_t> body = Random(size, 5);
    tag.insert(tag.end(), body.begin(), body.end());
    if (footer) tag.insert(tag.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0});
    return tag;
  };
  struct Case {
    std::string name;
    std::vector<std::uint8_t> before, after;
  };
  std::vector<std::uint8_t> id3v1 = {'T', 'A', 'G'};
  id3v1.resize(128, ' ');
  std::vector<std::uint8_t> ape = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  ape.resize(64, 0);
  std::vector<std::uint8_t> twoTags = id3v2(3000, false);
  std::vector<std::uint8_t> second = id3v2(500, true);
  twoTags.insert(twoTags.end(), second.begin(), second.end());
  const std::vector<Case> cases = {
      {"noisy_id3v2", id3v2(200000, false), {}},
      {"id3v2_with_footer", id3v2(1000, true), {}},
      {"two_id3v2_tags", twoTags, {}},
      {"id3v1_at_end", {}, id3v1},
      {"ape_at_end", {}, ape},
      {"zeros_before_first_frame", std::vector<std::uint8_t>(999, 0), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = c.before;
    bytes.insert(bytes.end(), bare.begin(), bare.end());
    bytes.insert(bytes.end(), c.after.begin(), c.after.end());
    testing::WriteBytes(dir / "tagged.mp3", bytes);
    auto decoder = Open(dir / "tagged.mp3", FileKind::kMpeg);
    ASSERT_TRUE(decoder) << c.name;
    EXPECT_EQ(decoder->LengthFrames(), reference->LengthFrames()) << c.name;
    EXPECT_EQ(ReadAll(*decoder), expected) << c.name;
  }
}

}  // namespace
}  // namespace tunelet::media
