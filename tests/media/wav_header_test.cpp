// Where a WAV file's data ends: RF64 files, and plain files over 4 GiB whose 32-bit sizes cannot hold
// the truth. The large files are sparse: a real header, a hole, and real frames at the very end.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "media/device.h"
#include "support/ffmpeg_fixtures.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::TempDir;
using testing::WavFixture;

// Seven hours of 44.1 kHz 16-bit stereo: 4.4 GB of data, more than 32 bits can count.
constexpr std::int64_t kSevenHours = std::int64_t{7} * 3600 * 44100;
constexpr std::int64_t kTailFrames = 4410;

WavFixture Tail(std::int64_t silentFrames) {
  WavFixture fixture;
  fixture.frames = kTailFrames;
  fixture.signal = testing::WavSignal::kNoise;
  fixture.silentFrames = silentFrames;
  return fixture;
}

struct DataEndCase {
  std::string name;
  WavFixture fixture;
  std::int64_t frames;  // the length the decoder must report
  bool tailHeard;       // whether the fixture's frames at the end of the file are inside that length
};
void PrintTo(const DataEndCase& c, std::ostream* os) { *os << c.name; }

std::vector<DataEndCase> DataEndCases() {
  const std::int64_t all = kSevenHours + kTailFrames;
  std::vector<DataEndCase> cases;
  auto add = [&cases](std::string name, WavFixture fixture, std::int64_t frames, bool tailHeard) {
    cases.push_back({std::move(name), std::move(fixture), frames, tailHeard});
  };
  WavFixture rf64 = Tail(0);
  rf64.rf64 = true;
  add("rf64_small", rf64, kTailFrames, true);
  WavFixture rf64Tagged = rf64;
  rf64Tagged.chunksAfterData = {"LIST"};
  add("rf64_with_a_chunk_after_its_data", rf64Tagged, kTailFrames, true);
  rf64.silentFrames = kSevenHours;
  add("rf64_7h", rf64, all, true);
  add("wrapped_size_7h", Tail(kSevenHours), all, true);
  WavFixture stray = Tail(kSevenHours);
  stray.strayBytes = 2;
  add("wrapped_size_7h_with_a_partial_frame", stray, all, true);
  WavFixture unknown = Tail(kSevenHours);
  unknown.statedDataBytes = 0xFFFFFFFF;
  add("all_ones_7h", unknown, all, true);
  unknown.silentFrames = 0;
  add("all_ones_small", unknown, kTailFrames, true);
  WavFixture stated = Tail(kSevenHours);
  stated.statedDataBytes = 40000;
  add("other_size_7h_taken_as_stated", stated, 10000, false);
  WavFixture pastEnd = Tail(0);
  pastEnd.statedDataBytes = 1000000;
  add("size_past_the_end_cut_there", pastEnd, kTailFrames, true);
  return cases;
}

class WavDataEnd : public ::testing::TestWithParam<DataEndCase> {};

TEST_P(WavDataEnd, LengthIsExactAndTheEndIsReachable) {
  const DataEndCase& c = GetParam();
  TempDir dir;
  testing::WriteWav(dir / "long.wav", c.fixture);
  Result error = Result::kSuccess;
  auto decoder = OpenFfmpegDecoder((dir / "long.wav").string(), FileKind::kWave, error);
  ASSERT_TRUE(decoder) << static_cast<int>(error);
  EXPECT_EQ(decoder->LengthFrames(), c.frames);

  ASSERT_TRUE(decoder->Seek(c.frames - kTailFrames));
  std::vector<float> got(static_cast<std::size_t>(kTailFrames * 2) + 2);
  ASSERT_EQ(decoder->Read(got.data(), static_cast<std::size_t>(kTailFrames) + 1),
            static_cast<std::size_t>(kTailFrames));
  got.resize(static_cast<std::size_t>(kTailFrames * 2));
  const std::vector<float> tail = testing::WavSignalSamples(c.fixture);
  const std::vector<float> silence(tail.size(), 0.0f);
  const std::vector<float>& expected = c.tailHeard ? tail : silence;
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], expected[i], 1.0f / 16384) << "sample " << i;

  EXPECT_TRUE(decoder->Seek(c.frames));
  EXPECT_EQ(decoder->Read(got.data(), 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Wav, WavDataEnd, ::testing::ValuesIn(DataEndCases()),
                         [](const auto& info) { return info.param.name; });

// What the player sees of a seven-hour RF64 file: its whole length, and a seek to its end.
TEST(WavDataEnd, TheDeviceReportsTheWholeLengthAndSeeksToTheEnd) {
  TempDir dir;
  WavFixture fixture = Tail(kSevenHours);
  fixture.rf64 = true;
  testing::WriteWav(dir / "long.wav", fixture);
  auto sink = std::make_shared<testing::MemorySinkControl>();
  Device device(testing::MemorySinkFactory(sink));
  char reply[32] = {};
  ASSERT_EQ(device.Send("open \"" + (dir / "long.wav").string() + "\" alias a", nullptr, 0),
            Result::kSuccess);
  ASSERT_EQ(device.Send("status a length", reply, sizeof reply), Result::kSuccess);
  const std::string length = std::to_string((kSevenHours + kTailFrames) * 1000 / 44100);
  EXPECT_EQ(std::string(reply), length);
  ASSERT_EQ(device.Send("seek a to end", nullptr, 0), Result::kSuccess);
  ASSERT_EQ(device.Send("status a position", reply, sizeof reply), Result::kSuccess);
  EXPECT_EQ(std::string(reply), length);
}

// RF64 as FFmpeg writes it: the decoded samples are the source's.
TEST(WavDataEnd, AnRf64FileFromFfmpegDecodesAsItsSource) {
  TempDir dir;
  WavFixture source = Tail(0);
  source.frames = 44100 + 17;
  testing::WriteWav(dir / "source.wav", source);
  ASSERT_TRUE(testing::RunFfmpeg({"-i", (dir / "source.wav").string(), "-rf64", "always", "-c:a", "pcm_s16le",
                                  (dir / "rf64.wav").string()}));
  Result error = Result::kSuccess;
  auto decoder = OpenFfmpegDecoder((dir / "rf64.wav").string(), FileKind::kWave, error);
  ASSERT_TRUE(decoder) << static_cast<int>(error);
  ASSERT_EQ(decoder->LengthFrames(), source.frames);
  std::vector<float> got(static_cast<std::size_t>(source.frames * 2));
  ASSERT_EQ(decoder->Read(got.data(), static_cast<std::size_t>(source.frames)),
            static_cast<std::size_t>(source.frames));
  const std::vector<float> expected = testing::WavSignalSamples(source);
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], expected[i], 1.0f / 16384) << "sample " << i;
}

}  // namespace
}  // namespace tunelet::media
