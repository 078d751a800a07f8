// A file that can no longer be read while it plays, through a disk that fails (a reader whose reads past
// a byte fail, handed to the device as its opener) or because it was cut shorter: playback ends where
// the sound ends, stopped there, and play reads again from there once the file can be read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/decoder.h"
#include "media/device.h"
#include "media/media_file.h"
#include "support/ffmpeg_fixtures.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

namespace fs = std::filesystem;
namespace t = tunelet::testing;

// Reads past byte `*failFrom` fail as an I/O error does; a negative value lets every read through.
class FailingFile : public MediaFile {
 public:
  explicit FailingFile(std::shared_ptr<std::atomic<std::int64_t>> failFrom)
      : failFrom_(std::move(failFrom)) {}

 protected:
  std::size_t ReadSome(std::int64_t offset, void* out, std::size_t bytes, bool& failed) const override {
    const std::int64_t from = *failFrom_;
    if (from < 0 || offset + static_cast<std::int64_t>(bytes) <= from) {
      return MediaFile::ReadSome(offset, out, bytes, failed);
    }
    const std::size_t allowed = offset < from ? static_cast<std::size_t>(from - offset) : 0;
    const std::size_t done = MediaFile::ReadSome(offset, out, allowed, failed);
    failed = true;
    return done;
  }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> failFrom_;
};

enum class Failure { kIoError, kCutShorter };

struct Case {
  std::string name;
  t::Encoding encoding;
  bool pcmWav = false;  // a plain WAV written by code instead
  Failure failure;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"wav_io_error", t::Encoding::kWavMulaw, true, Failure::kIoError},
    {"wav_mulaw_io_error", t::Encoding::kWavMulaw, false, Failure::kIoError},
    {"wma_io_error", t::Encoding::kWma, false, Failure::kIoError},
    {"wav_cut_shorter", t::Encoding::kWavMulaw, true, Failure::kCutShorter},
    {"wma_cut_shorter", t::Encoding::kWma, false, Failure::kCutShorter},
    {"mp3_cbr_cut_shorter", t::Encoding::kMp3Cbr, false, Failure::kCutShorter},
    {"mp3_vbr_no_xing_cut_shorter", t::Encoding::kMp3VbrNoXing, false, Failure::kCutShorter},
};

// Long enough that half the file lies well past what a decoder's reader holds (64 KiB).
constexpr int kSeconds = 10;

class ReadError : public ::testing::TestWithParam<Case> {
 protected:
  Result Send(const std::string& command) { return device_.Send(command, nullptr, 0); }
  std::int64_t Number(const std::string& item) {
    char reply[32] = {};
    EXPECT_EQ(device_.Send("status a " + item, reply, sizeof reply), Result::kSuccess) << item;
    return std::stoll(reply);
  }
  bool Stopped() {
    char reply[32] = {};
    return sink_->WaitUntil([&](const t::MemorySinkControl&) {
      device_.Send("status a mode", reply, sizeof reply);
      return std::string(reply) == "stopped";
    });
  }

  // The file of the case: a tone written by code or encoded from it by the `ffmpeg` command.
  fs::path Write(const Case& c) {
    t::WavFixture tone;
    tone.frames = kSeconds * 44100;
    const fs::path wav = dir_ / "tone.wav";
    t::WriteWav(wav, tone);
    if (c.pcmWav) return wav;
    const fs::path out = dir_ / ("encoded" + t::EncodingExtension(c.encoding));
    t::EncodeWithFfmpeg(wav, out, c.encoding);
    return out;
  }

  t::TempDir dir_;
  std::shared_ptr<std::atomic<std::int64_t>> failFrom_ = std::make_shared<std::atomic<std::int64_t>>(-1);
  std::shared_ptr<t::MemorySinkControl> sink_ = std::make_shared<t::MemorySinkControl>();
  Device device_{t::MemorySinkFactory(sink_),
                 [failFrom = failFrom_](const std::string& path, FileKind kind,
                                        Result& error) -> std::unique_ptr<Decoder> {
                   if (kind == FileKind::kMpeg) return OpenKnownKind(path, kind, error);
                   auto file = std::make_unique<FailingFile>(failFrom);
                   if ((error = file->Open(path)) != Result::kSuccess) return nullptr;
                   return OpenFfmpegDecoder(std::move(file), kind, error);
                 }};
};

TEST_P(ReadError, EndsWhereTheSoundEndsAndPlayReadsOnFromThere) {
  const Case& c = GetParam();
  const fs::path path = Write(c);
  const std::vector<std::uint8_t> whole = t::ReadBytes(path);
  ASSERT_EQ(Send("open \"" + path.string() + "\" alias a"), Result::kSuccess);
  const std::int64_t length = Number("length");
  ASSERT_NEAR(length, kSeconds * 1000, 100);

  const auto half = static_cast<std::int64_t>(whole.size() / 2);
  if (c.failure == Failure::kIoError) {
    *failFrom_ = half;
  } else {
    fs::resize_file(path, static_cast<std::uintmax_t>(half));
  }
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(Stopped());
  const std::int64_t heard = Number("position");
  EXPECT_GT(heard, length * 45 / 100) << "of " << length;
  EXPECT_LT(heard, length * 85 / 100) << "of " << length;
  EXPECT_EQ(Number("length"), length);
  // Nothing of the file readable now: play ends at once, where the sound ended.
  if (c.failure == Failure::kIoError) {
    *failFrom_ = 0;
  } else {
    fs::resize_file(path, 0);
  }
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(Stopped());
  EXPECT_EQ(Number("position"), heard);

  // Readable again: play goes on from where the sound ended, to the end.
  if (c.failure == Failure::kIoError) {
    *failFrom_ = -1;
  } else {
    t::WriteBytes(path, whole);
  }
  const std::int64_t rest = (length - heard - 100) * sink_->Rate() / 1000;
  sink_->SetCapacity(rest);
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(sink_->WaitUntil([&](const t::MemorySinkControl& s) { return s.WrittenFrames() == rest; }));
  EXPECT_NEAR(Number("position"), length - 100, 30);
  sink_->SetCapacity(-1);
  ASSERT_TRUE(Stopped());
  EXPECT_EQ(Number("position"), length);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadError, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tunelet::media
