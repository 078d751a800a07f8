#include "media/probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An MPEG audio frame of `bytes` bytes (the length its header implies) with a silent body.
Bytes Frame(std::initializer_list<std::uint8_t> header, std::size_t bytes) {
  Bytes frame(header);
  frame.resize(bytes, 0);
  return frame;
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame.
Bytes Mpeg1Frame() { return Frame({0xFF, 0xFB, 0x90, 0x00}, 417); }
// MPEG-2 layer III, 64 kbit/s, 22.05 kHz: 208 bytes a frame.
Bytes Mpeg2Frame() { return Frame({0xFF, 0xF3, 0x80, 0x00}, 208); }

const Bytes kAsfGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

TEST(DetectFileKind, KnowsEachKindByItsFirstBytes) {
  struct Case {
    std::string name;
    Bytes head;
    Result result;
    FileKind kind = FileKind::kWave;
  };
  const Case cases[] = {
      {"wave", Join({Text("RIFF"), {0x24, 0, 0, 0}, Text("WAVEfmt ")}), Result::kSuccess, FileKind::kWave},
      {"rmid", Join({Text("RIFF"), {0x24, 0, 0, 0}, Text("RMIDdata")}), Result::kSuccess, FileKind::kRmid},
      {"smf", Join({Text("MThd"), {0, 0, 0, 6, 0, 1, 0, 1, 0, 96}}), Result::kSuccess, FileKind::kMidi},
      {"asf", Join({kAsfGuid, Bytes(14, 0)}), Result::kSuccess, FileKind::kAsf},
      {"mpeg-1 frames", Join({Mpeg1Frame(), Mpeg1Frame()}), Result::kSuccess, FileKind::kMpeg},
      {"mpeg-2 frames", Join({Mpeg2Frame(), Mpeg2Frame()}), Result::kSuccess, FileKind::kMpeg},
      {"one frame filling the file", Mpeg1Frame(), Result::kSuccess, FileKind::kMpeg},
      {"id3v2 tag", Join({Text("ID3"), {3, 0, 0, 0, 0, 2, 1}, Bytes(257, 0)}), Result::kSuccess,
       FileKind::kMpeg},
      {"id3v2 tag with footer", Join({Text("ID3"), {4, 0, 0x10, 0, 0, 0, 0}}), Result::kSuccess,
       FileKind::kMpeg},
      // What looks like a frame but is not followed by another is not MPEG audio.
      {"one frame then other bytes", Join({Mpeg1Frame(), Text("not a frame")}), Result::kUnsupportedFormat},
      {"mpeg-1 frame then mpeg-2 frame", Join({Mpeg1Frame(), Mpeg2Frame(), Text("not a frame")}),
       Result::kUnsupportedFormat},
      {"reserved layer", Join({Frame({0xFF, 0xF9, 0x90, 0x00}, 417), Frame({0xFF, 0xF9, 0x90, 0x00}, 417)}),
       Result::kUnsupportedFormat},
      {"bad bitrate", Join({Frame({0xFF, 0xFB, 0xF0, 0x00}, 417), Frame({0xFF, 0xFB, 0xF0, 0x00}, 417)}),
       Result::kUnsupportedFormat},
      {"bad sample rate", Join({Frame({0xFF, 0xFB, 0x9C, 0x00}, 417), Frame({0xFF, 0xFB, 0x9C, 0x00}, 417)}),
       Result::kUnsupportedFormat},
      // Whatever lies in front of the frames, a run of four shows them.
      {"a zero byte then frames",
       Join({{0}, Mpeg1Frame(), Mpeg1Frame(), Mpeg1Frame(), Mpeg1Frame(), Text("x")}), Result::kSuccess,
       FileKind::kMpeg},
      {"text then frames",
       Join(
           {Text(std::string(2048, 't')), Mpeg2Frame(), Mpeg2Frame(), Mpeg2Frame(), Mpeg2Frame(), Text("x")}),
       Result::kSuccess, FileKind::kMpeg},
      {"a stray sync word then frames",
       Join({{0xFF, 0xFB, 0x90, 0x00, 1, 2, 3},
             Mpeg1Frame(),
             Mpeg1Frame(),
             Mpeg1Frame(),
             Mpeg1Frame(),
             Text("x")}),
       Result::kSuccess, FileKind::kMpeg},
      {"the end of a frame then frames", Join({Bytes(300, 0x55), Mpeg1Frame(), Mpeg1Frame(), Mpeg1Frame()}),
       Result::kSuccess, FileKind::kMpeg},
      // Three frames that the file goes on behind are no proof.
      {"three frames then other bytes", Join({Mpeg1Frame(), Mpeg1Frame(), Mpeg1Frame(), Text("not a frame")}),
       Result::kUnsupportedFormat},
      {"frames past the first 64 KiB", Join({Bytes(64 * 1024, 0), Mpeg1Frame(), Mpeg1Frame()}),
       Result::kUnsupportedFormat},
      {"id3 without a sync-safe size", Join({Text("ID3"), {3, 0, 0, 0x80, 0, 0, 0}}),
       Result::kUnsupportedFormat},
      {"riff avi", Join({Text("RIFF"), {0x24, 0, 0, 0}, Text("AVI LIST")}), Result::kUnsupportedFormat},
      {"wave without riff", Text("WAVEfmt "), Result::kUnsupportedFormat},
      {"half a riff", Text("RIFF\x24\0\0\0WA"), Result::kUnsupportedFormat},
      {"short", Text("MTh"), Result::kUnsupportedFormat},
      {"asf guid cut short", Bytes(kAsfGuid.begin(), kAsfGuid.begin() + 15), Result::kUnsupportedFormat},
      {"text", Text("hello, world\n"), Result::kUnsupportedFormat},
      {"empty", {}, Result::kUnsupportedFormat},
      {"lone sync bytes", Bytes(64, 0xFF), Result::kUnsupportedFormat},
  };
  for (const Case& c : cases) {
    FileKind kind = FileKind::kWave;
    EXPECT_EQ(DetectFileKind(c.head.data(), c.head.size(), static_cast<std::int64_t>(c.head.size()), kind),
              c.result)
        << c.name;
    if (c.result == Result::kSuccess) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
}

TEST(DetectFileKind, AFrameCutShortByTheHeadStillNeedsItsSuccessor) {
  // The head holds the first frame and part of the second: the file goes on, so this is no proof.
  Bytes head = Mpeg1Frame();
  head.push_back(0xFF);
  FileKind kind;
  EXPECT_EQ(DetectFileKind(head.data(), head.size(), 100000, kind), Result::kUnsupportedFormat);
}

class OpenDecoderTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(OpenDecoderTest, MissingAndUnreadablePathsHaveTheirOwnCodes) {
  testing::WavFixture tone;
  tone.frames = 441;
  testing::WriteWav(dir_ / "a.wav", tone);
  std::filesystem::create_directory(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const std::pair<std::filesystem::path, Result> cases[] = {
      {dir_ / "missing.wav", Result::kFileNotFound},
      {dir_ / "missing" / "a.wav", Result::kFileNotFound},
      {dir_ / "a.wav" / "inside", Result::kFileNotFound},
      {"", Result::kFileNotFound},
      {dir_ / std::string(300, 'n'), Result::kNameTooLong},
      {dir_ / "folder" / std::string(5000, 'n'), Result::kNameTooLong},
      {dir_ / "folder", Result::kFileUnreadable},
      {dir_ / "pipe", Result::kFileUnreadable},  // never waits for a writer
      {"/dev/null", Result::kFileUnreadable},
  };
  for (const auto& [path, result] : cases) {
    Result error = Result::kSuccess;
    EXPECT_EQ(OpenDecoder(path.string(), error), nullptr) << path;
    EXPECT_EQ(error, result) << path;
  }
}

TEST_F(OpenDecoderTest, AFileWithoutReadPermissionIsUnreadable) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testing::WriteBytes(dir_ / "locked.wav", {'R', 'I', 'F', 'F'});
  ASSERT_EQ(chmod((dir_ / "locked.wav").c_str(), 0), 0);
  Result error = Result::kSuccess;
  EXPECT_EQ(OpenDecoder((dir_ / "locked.wav").string(), error), nullptr);
  EXPECT_EQ(error, Result::kFileUnreadable);
}

TEST_F(OpenDecoderTest, TheKindComesFromTheContentsNotTheName) {
  testing::WavFixture tone;
  tone.frames = 4410;
  for (const char* name : {"song.mp3", "song.wma", "song.mid", "song", "song.WAV"}) {
    testing::WriteWav(dir_ / name, tone);
    Result error = Result::kSuccess;
    auto decoder = OpenDecoder((dir_ / name).string(), error);
    ASSERT_NE(decoder, nullptr) << name << ": " << static_cast<int>(error);
    EXPECT_EQ(decoder->LengthFrames(), 4410) << name;
  }
}

TEST_F(OpenDecoderTest, TheOpenerHandedInSeesTheDetectedKind) {
  testing::WriteBytes(dir_ / "tune.wav", Join({Text("MThd"), {0, 0, 0, 6, 0, 0, 0, 1, 0, 96}}));
  FileKind seen = FileKind::kWave;
  const DecoderOpener opener = [&seen](const std::string&, FileKind kind, Result& error) {
    seen = kind;
    error = Result::kCorruptFile;
    return std::unique_ptr<Decoder>();
  };
  Result error = Result::kSuccess;
  EXPECT_EQ(OpenDecoder((dir_ / "tune.wav").string(), error, opener), nullptr);
  EXPECT_EQ(seen, FileKind::kMidi);
  EXPECT_EQ(error, Result::kCorruptFile);
}

// What only the file as a whole shows: a WAV behind an ID3v2 tag, and frames behind more junk than the
// first read holds.
TEST_F(OpenDecoderTest, LooksBehindTagsAndJunkForWhatTheFileHolds) {
  testing::WavFixture tone;
  tone.frames = 4410;
  const Bytes tag = Join({Text("ID3"), {4, 0, 0, 0, 0, 0x27, 0x08}, Bytes(5000, 0)});  // 5000 in 7-bit groups
  Bytes frames;
  for (int i = 0; i < 6; ++i) frames = Join({frames, Mpeg1Frame()});
  const struct {
    std::string name;
    Bytes bytes;
    FileKind kind;
  } cases[] = {
      {"wav behind an id3v2 tag", Join({tag, testing::WavBytes(tone)}), FileKind::kWave},
      {"mp3 behind an id3v2 tag", Join({tag, frames}), FileKind::kMpeg},
      {"frames behind 20000 bytes of text", Join({Text(std::string(20000, 't')), frames}), FileKind::kMpeg},
  };
  for (const auto& c : cases) {
    testing::WriteBytes(dir_ / "file", c.bytes);
    FileKind seen = FileKind::kMidi;
    const DecoderOpener opener = [&seen](const std::string& path, FileKind kind, Result& error) {
      seen = kind;
      return OpenKnownKind(path, kind, error);
    };
    Result error = Result::kSuccess;
    auto decoder = OpenDecoder((dir_ / "file").string(), error, opener);
    EXPECT_EQ(seen, c.kind) << c.name;
    if (c.kind == FileKind::kWave) {
      ASSERT_NE(decoder, nullptr) << c.name;
      EXPECT_EQ(decoder->LengthFrames(), 4410) << c.name;
    }
  }
}

}  // namespace
}  // namespace tunelet::media
