// The MPEG audio frame index: a Xing, Info or VBRI tag that agrees with its file gives the length from
// the file's two ends, the same length a scan of every frame gives, and the index grown later is the
// scan's; a tag that disagrees with its file gives way to the scan.
#include "media/mp3_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "media/byte_order.h"
#include "media/decoder.h"
#include "support/byte_patch.h"
#include "support/decoder_reads.h"
#include "support/ffmpeg_fixtures.h"
#include "support/long_mp3.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using testing::Encoding;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kMegabyte = 1 << 20;

Bytes Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// `seconds` of noise encoded as `encoding`; returns the file's bytes.
Bytes Encoded(const TempDir& dir, Encoding encoding, double seconds, int rate = 44100, int channels = 2) {
  testing::WavFixture fixture;
  fixture.rate = rate;
  fixture.channels = channels;
  fixture.frames = static_cast<std::int64_t>(seconds * rate);
  fixture.signal = testing::WavSignal::kNoise;
  fixture.amplitude = 0.3;
  testing::WriteWav(dir / "source.wav", fixture);
  testing::EncodeWithFfmpeg(dir / "source.wav", dir / "encoded.mp3", encoding);
  return Slurp(dir / "encoded.mp3");
}

struct Opened {
  Result result = Result::kInternalError;
  MpegStream stream;
  std::int64_t bytesRead = 0;
};

// Opens `bytes` as OpenMpegStream does, or with `scan` as ScanMpegStream does.
Opened Open(const TempDir& dir, const Bytes& bytes, bool scan = false) {
  testing::WriteBytes(dir / "file.mp3", bytes);
  MediaFile file;
  Opened opened;
  if ((opened.result = file.Open((dir / "file.mp3").string())) != Result::kSuccess) return opened;
  opened.result = scan ? ScanMpegStream(file, opened.stream) : OpenMpegStream(file, opened.stream);
  opened.bytesRead = file.BytesRead();
  return opened;
}

// Where the tag's frame count is: four bytes into the flags of a Xing/Info tag, or in a VBRI tag.
std::size_t FrameCountAt(const Bytes& b) {
  for (std::size_t at = 0; at + 16 <= b.size(); ++at) {
    if (std::memcmp(&b[at], "VBRI", 4) == 0) return at + 14;
    if ((std::memcmp(&b[at], "Xing", 4) == 0 || std::memcmp(&b[at], "Info", 4) == 0) && (b[at + 7] & 1))
      return at + 8;
  }
  ADD_FAILURE() << "no frame count in the tag";
  return 0;
}

// An APE tag with a header and a footer around `items` bytes of items, as taggers append it.
Bytes ApeTag(std::size_t items) {
  auto part = [items](bool header) {
    Bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};  // version 2000
    const std::uint32_t size = static_cast<std::uint32_t>(items + 32);     // items and footer
    for (std::uint32_t v : {size, 1u, 0x80000000u | (header ? 0x20000000u : 0u)})
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    b.resize(32, 0);
    return b;
  };
  Bytes tag = part(true);
  tag.resize(32 + items, 'x');
  Bytes footer = part(false);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

struct TaggedCase {
  std::string name;
  Encoding encoding;
  int rate;
  int channels;
  Bytes after;  // appended behind the audio
};

// The tag's length is the scan's, and the index grown as far as it goes is the scan's, frame by frame.
TEST(Mp3TagLength, IsTheScannedLengthAndTheIndexGrownLaterIsTheScans) {
  Bytes id3v1 = {'T', 'A', 'G'};
  id3v1.resize(128, ' ');
  Bytes bothTags = ApeTag(3000);
  bothTags.insert(bothTags.end(), id3v1.begin(), id3v1.end());
  const std::vector<TaggedCase> cases = {
      {"info", Encoding::kMp3Cbr, 44100, 2, {}},
      {"info_mpeg2_mono", Encoding::kMp3Cbr, 22050, 1, {}},
      {"xing", Encoding::kMp3Vbr, 44100, 2, {}},
      {"xing_mpeg2_mono", Encoding::kMp3Vbr, 16000, 1, {}},
      {"vbri", Encoding::kMp3Vbri, 44100, 2, {}},
      {"vbri_mpeg2_mono", Encoding::kMp3Vbri, 24000, 1, {}},
      // Larger than a frame, so that they count as tags and not as audio bytes.
      {"info_then_ape_and_id3v1_tags", Encoding::kMp3Cbr, 44100, 2, bothTags},
      {"xing_then_ape_tag", Encoding::kMp3Vbr, 44100, 2, ApeTag(3000)},
  };
  for (const TaggedCase& c : cases) {
    TempDir dir;
    Bytes bytes = Encoded(dir, c.encoding, 3, c.rate, c.channels);
    bytes.insert(bytes.end(), c.after.begin(), c.after.end());
    Opened tagged = Open(dir, bytes);
    const Opened scanned = Open(dir, bytes, true);
    ASSERT_EQ(tagged.result, Result::kSuccess) << c.name;
    ASSERT_EQ(scanned.result, Result::kSuccess) << c.name;
    EXPECT_TRUE(tagged.stream.lengthFromTag) << c.name;
    EXPECT_TRUE(tagged.stream.offsets.empty()) << c.name << ": nothing indexed at open";
    EXPECT_EQ(tagged.stream.LengthFrames(), scanned.stream.LengthFrames()) << c.name;
    EXPECT_GT(scanned.stream.LengthFrames(), c.rate * 2) << c.name;

    MediaFile file;
    ASSERT_EQ(file.Open((dir / "file.mp3").string()), Result::kSuccess);
    WindowReader reader(file, 4096);
    EXPECT_TRUE(ExtendMpegIndex(reader, tagged.stream, 5)) << c.name;
    EXPECT_EQ(tagged.stream.offsets.size(), 5u) << c.name;
    EXPECT_FALSE(ExtendMpegIndex(reader, tagged.stream, std::numeric_limits<std::size_t>::max())) << c.name;
    EXPECT_EQ(tagged.stream.offsets, scanned.stream.offsets) << c.name;
    EXPECT_EQ(tagged.stream.sizes, scanned.stream.sizes) << c.name;
    EXPECT_EQ(tagged.stream.LengthFrames(), scanned.stream.LengthFrames()) << c.name << ": the tag's stands";
  }
}

struct DisagreeingCase {
  std::string name;
  Encoding encoding;
  void (*damage)(Bytes&);
};

void CutToTwoThirds(Bytes& b) { b.resize(b.size() * 2 / 3); }
void DoubleTheFrames(Bytes& b) {
  const std::size_t at = FrameCountAt(b);
  testing::PutBe(b, at, Be32(&b[at]) * 2, 4);
}
void HalveTheFrames(Bytes& b) {
  const std::size_t at = FrameCountAt(b);
  testing::PutBe(b, at, Be32(&b[at]) / 2, 4);
}
// A fifth more: the mean frame a fifth smaller than the frames found, within what a VBR file may vary.
void AFifthMoreFrames(Bytes& b) {
  const std::size_t at = FrameCountAt(b);
  testing::PutBe(b, at, Be32(&b[at]) * 6 / 5, 4);
}
// So many that the average frame would be smaller than the smallest frame of the stream.
void TenTimesTheFrames(Bytes& b) {
  const std::size_t at = FrameCountAt(b);
  testing::PutBe(b, at, Be32(&b[at]) * 10, 4);
}
// The largest frame at 44.1 kHz (320 kbit/s, padded) holds 1045 bytes: the byte count is off by more.
void CutByMoreThanAFrame(Bytes& b) { b.resize(b.size() - 1500); }

TEST(Mp3TagLength, ATagThatDisagreesWithItsFileGivesWayToTheScan) {
  const std::vector<DisagreeingCase> cases = {
      {"info_cut", Encoding::kMp3Cbr, CutToTwoThirds},
      {"xing_cut", Encoding::kMp3Vbr, CutToTwoThirds},
      {"vbri_cut", Encoding::kMp3Vbri, CutToTwoThirds},
      {"info_cut_by_more_than_a_frame", Encoding::kMp3Cbr, CutByMoreThanAFrame},
      {"xing_cut_by_more_than_a_frame", Encoding::kMp3Vbr, CutByMoreThanAFrame},
      {"info_twice_the_frames", Encoding::kMp3Cbr, DoubleTheFrames},
      // The byte count right and the frame count wrong: the frames found are twice or half the tag's mean.
      {"xing_twice_the_frames", Encoding::kMp3Vbr, DoubleTheFrames},
      {"xing_half_the_frames", Encoding::kMp3Vbr, HalveTheFrames},
      {"vbri_twice_the_frames", Encoding::kMp3Vbri, DoubleTheFrames},
      {"vbri_half_the_frames", Encoding::kMp3Vbri, HalveTheFrames},
      {"xing_ten_times_the_frames", Encoding::kMp3Vbr, TenTimesTheFrames},
      {"vbri_ten_times_the_frames", Encoding::kMp3Vbri, TenTimesTheFrames},
  };
  for (const DisagreeingCase& c : cases) {
    TempDir dir;
    Bytes bytes = Encoded(dir, c.encoding, 3);
    c.damage(bytes);
    const Opened opened = Open(dir, bytes);
    const Opened scanned = Open(dir, bytes, true);
    ASSERT_EQ(opened.result, Result::kSuccess) << c.name;
    EXPECT_FALSE(opened.stream.lengthFromTag) << c.name;
    EXPECT_TRUE(opened.stream.indexed) << c.name;
    EXPECT_EQ(opened.stream.LengthFrames(), scanned.stream.LengthFrames()) << c.name;
    EXPECT_EQ(opened.stream.offsets, scanned.stream.offsets) << c.name;
  }
}

// Opening reads the start and the last 256 bytes only; the whole scan of the same file reads it all,
// which shows that the count sees every read.
TEST(Mp3TagLength, OpeningALongTaggedFileReadsAtMostAMegabyte) {
  for (Encoding encoding : {Encoding::kMp3Cbr, Encoding::kMp3Vbr}) {
    TempDir dir;
    const Bytes bytes = testing::RepeatedMp3(Encoded(dir, encoding, 5), 30);  // 150 s
    ASSERT_GT(static_cast<std::int64_t>(bytes.size()), 2 * kMegabyte);
    const Opened tagged = Open(dir, bytes);
    ASSERT_EQ(tagged.result, Result::kSuccess);
    EXPECT_TRUE(tagged.stream.lengthFromTag) << testing::EncodingName(encoding);
    EXPECT_LE(tagged.bytesRead, kMegabyte) << testing::EncodingName(encoding);
    EXPECT_GE(Open(dir, bytes, true).bytesRead, static_cast<std::int64_t>(bytes.size()) * 99 / 100)
        << testing::EncodingName(encoding);
  }
}

using testing::ReadAll;

// A variable-bitrate count that is wrong but still fits the byte count and the frames found cannot be told
// from a few reads: the tag's length stands, playback ends where the frames do, seeks up to there stay
// exact and a seek past there ends the file.
TEST(Mp3TagLength, ACountThatFitsButIsTooLargePlaysWhatTheFileHolds) {
  for (Encoding encoding : {Encoding::kMp3Vbr, Encoding::kMp3Vbri}) {
    const std::string name = testing::EncodingName(encoding);
    TempDir dir;
    Bytes bytes = Encoded(dir, encoding, 3);
    testing::WriteBytes(dir / "good.mp3", bytes);
    AFifthMoreFrames(bytes);
    testing::WriteBytes(dir / "more.mp3", bytes);
    Result error = Result::kSuccess;
    auto good = OpenFfmpegDecoder((dir / "good.mp3").string(), FileKind::kMpeg, error);
    auto more = OpenFfmpegDecoder((dir / "more.mp3").string(), FileKind::kMpeg, error);
    ASSERT_TRUE(good && more) << name;
    const std::int64_t length = good->LengthFrames();
    EXPECT_GT(more->LengthFrames(), length * 115 / 100) << name;
    const std::vector<float> reference = ReadAll(*good);
    const std::vector<float> played = ReadAll(*more);
    // Without the end in its place, the encoder's padding at the end is not trimmed.
    ASSERT_GE(played.size(), reference.size()) << name;
    EXPECT_LE(played.size(), reference.size() + 2 * 1152 * 2) << name;
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), played.begin())) << name;

    std::vector<float> got(2 * 1000);
    const std::int64_t target = length / 2;
    ASSERT_TRUE(more->Seek(target)) << name;
    ASSERT_EQ(more->Read(got.data(), 1000), 1000u) << name;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], reference[static_cast<std::size_t>(target * 2) + i], 1e-5)
          << name << " sample " << i;
    EXPECT_FALSE(more->Seek(more->LengthFrames() * 95 / 100)) << name;
    EXPECT_EQ(more->Read(got.data(), 1000), 0u) << name;
  }
}

}  // namespace
}  // namespace tunelet::media
