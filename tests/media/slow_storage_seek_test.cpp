// A seek far into a long tagged MP3 on slow storage (a reader that sleeps as a slow disk would, handed
// to the device as its opener): sound starts within a second from where the tag places the target, and
// once the frame index, grown in the background, reaches it, the position is exact, having moved once by
// the estimate's error (a Xing tag's table of contents) or not at all (an Info tag's frame size).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/decoder.h"
#include "media/device.h"
#include "media/media_file.h"
#include "media/sink.h"
#include "support/ffmpeg_fixtures.h"
#include "support/long_mp3.h"
#include "support/memory_sink.h"
#include "support/real_time.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

namespace fs = std::filesystem;
namespace t = tunelet::testing;
using namespace std::chrono_literals;

// Each read first sleeps as storage giving `*bytesPerSecond` would; 0 reads at once.
class SlowFile : public MediaFile {
 public:
  explicit SlowFile(std::shared_ptr<std::atomic<std::int64_t>> bytesPerSecond)
      : bytesPerSecond_(std::move(bytesPerSecond)) {}

 protected:
  std::size_t ReadSome(std::int64_t offset, void* out, std::size_t bytes, bool& failed) const override {
    if (const std::int64_t speed = *bytesPerSecond_; speed > 0)
      std::this_thread::sleep_for(
          std::chrono::microseconds(static_cast<std::int64_t>(bytes) * 1'000'000 / speed));
    return MediaFile::ReadSome(offset, out, bytes, failed);
  }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> bytesPerSecond_;
};

struct Case {
  std::string name;
  t::Encoding encoding;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Ten minutes: at 1 MB/s the index takes about ten seconds to reach the end.
constexpr double kPieceSeconds = 10;
constexpr int kPieces = 60;
constexpr std::int64_t kSlow = 1'000'000;
// What the sink takes after each drop before it reports itself full, so that playback waits there.
// The file's rate and the memory sink's, so that what the sink is given is what the decoder made.
constexpr std::int64_t kRate = 44100;
constexpr std::int64_t kHeld = kRate;
constexpr std::size_t kCompared = 2048;

class SlowStorageSeek : public ::testing::TestWithParam<Case> {
 protected:
  std::int64_t Number(const std::string& item) {
    char reply[32] = {};
    EXPECT_EQ(device_.Send("status a " + item, reply, sizeof reply), Result::kSuccess) << item;
    return std::stoll(reply);
  }

  // Whether the last kCompared frames the sink holds are the reference's frames that end where the
  // position says playback is (to within its millisecond).
  bool PositionIsExact(Decoder& reference) {
    const std::vector<float> heard = sink_->Samples();
    const std::int64_t end = Number("position") * kRate / 1000;
    const std::size_t slack = kRate / 1000 + 1;
    std::vector<float> expected((kCompared + slack) * kSinkChannels);
    if (heard.size() < kCompared * kSinkChannels ||
        !reference.Seek(end - static_cast<std::int64_t>(kCompared)) ||
        reference.Read(expected.data(), kCompared + slack) != kCompared + slack)
      return false;
    const float* last = heard.data() + heard.size() - kCompared * kSinkChannels;
    for (std::size_t shift = 0; shift <= slack; ++shift) {
      bool same = true;
      for (std::size_t i = 0; i < kCompared * kSinkChannels && same; ++i)
        same = std::fabs(last[i] - expected[shift * kSinkChannels + i]) < 1e-5f;
      if (same) return true;
    }
    return false;
  }

  t::TempDir dir_;
  std::shared_ptr<std::atomic<std::int64_t>> speed_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<t::MemorySinkControl> sink_ = std::make_shared<t::MemorySinkControl>();
  Device device_{
      t::MemorySinkFactory(sink_),
      [speed = speed_](const std::string& path, FileKind kind, Result& error) -> std::unique_ptr<Decoder> {
        auto file = std::make_unique<SlowFile>(speed);
        if ((error = file->Open(path)) != Result::kSuccess) return nullptr;
        return OpenFfmpegDecoder(std::move(file), kind, error);
      }};
};

TEST_P(SlowStorageSeek, SoundStartsAtOnceAndThePositionBecomesExact) {
  const Case& c = GetParam();
  t::WavFixture noise;
  noise.rate = kRate;
  noise.frames = static_cast<std::int64_t>(kPieceSeconds * kRate);
  noise.signal = t::WavSignal::kNoise;
  noise.amplitude = 0.3;
  t::WriteWav(dir_ / "piece.wav", noise);
  t::EncodeWithFfmpeg(dir_ / "piece.wav", dir_ / "piece.mp3", c.encoding);
  const std::vector<std::uint8_t> piece = t::ReadBytes(dir_ / "piece.mp3");
  const fs::path path = dir_ / "long.mp3";
  t::WriteBytes(path, t::RepeatedMp3(piece, kPieces));
  // The same frames without the tag: scanned whole as it opens, so that its seeks are exact.
  t::WriteBytes(dir_ / "untagged.mp3", t::RepeatedMp3(piece, kPieces, false));
  Result error = Result::kSuccess;
  auto reference = OpenFfmpegDecoder((dir_ / "untagged.mp3").string(), FileKind::kMpeg, error);
  ASSERT_TRUE(reference);

  *speed_ = kSlow;
  sink_->SetCapacity(kHeld);
  ASSERT_EQ(device_.Send("open \"" + path.string() + "\" alias a", nullptr, 0), Result::kSuccess);
  const std::int64_t length = Number("length");
  // Each piece brings its encoder's delay and padding along.
  ASSERT_NEAR(length, kPieceSeconds * kPieces * 1000, 3000);
  const std::int64_t target = length * 9 / 10;
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(device_.Send("seek a to " + std::to_string(target), nullptr, 0), Result::kSuccess);
  ASSERT_EQ(device_.Send("play a", nullptr, 0), Result::kSuccess);
  const auto soon = t::TimingChecksEnabled() ? 1s : 10s;
  ASSERT_TRUE(sink_->WaitUntil([](const t::MemorySinkControl& s) { return s.WrittenFrames() > 0; }, soon));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, soon);
  // Estimated from the tag: near where it was asked for.
  ASSERT_TRUE(sink_->WaitUntil([](const t::MemorySinkControl& s) { return s.WrittenFrames() >= kHeld; }));
  EXPECT_NEAR(Number("position"), target + 1000, length / 100);

  // Where the position stands against what was played from the seek on: it may move once, by the
  // estimate's error, and otherwise only by a millisecond's rounding.
  std::int64_t lead = Number("position") - sink_->WrittenFrames() * 1000 / kRate;
  int moves = 0;
  auto hold = [&](std::int64_t frames) {
    sink_->SetCapacity(frames);
    ASSERT_TRUE(
        sink_->WaitUntil([frames](const t::MemorySinkControl& s) { return s.WrittenFrames() >= frames; }));
    const std::int64_t now = Number("position") - sink_->WrittenFrames() * 1000 / kRate;
    if (std::abs(now - lead) > 1) ++moves;
    lead = now;
  };
  // The storage gets fast, so the index soon reaches the target; as playback goes on, the position
  // comes to be exact and stays so. The memory sink plays far faster than real time, so each step
  // also lets real time pass: a read that began while the storage was slow still sleeps its share.
  *speed_ = 0;
  bool exact = false;
  for (std::int64_t held = 2 * kHeld; held < 40 * kHeld && !exact; held += kHeld / 2) {
    hold(held);
    exact = PositionIsExact(*reference);
    if (!exact) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(exact);
  hold(sink_->WrittenFrames() + kHeld);
  EXPECT_TRUE(PositionIsExact(*reference));
  EXPECT_LE(moves, 1);
}

INSTANTIATE_TEST_SUITE_P(Mp3, SlowStorageSeek,
                         ::testing::Values(Case{"xing", t::Encoding::kMp3Vbr},
                                           Case{"info", t::Encoding::kMp3Cbr}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tunelet::media
