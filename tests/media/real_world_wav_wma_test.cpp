// WAV and WMA files as recorders, stream captures and muxers leave them, written at test time: each opens
// with the expected code, answers the length the `ffmpeg` command decodes (within 50 ms), and a seek to
// 80 % plays sound to the end. The neighbours that must not change are rows of the same table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/device.h"
#include "support/audio_analysis.h"
#include "support/byte_patch.h"
#include "support/decoded_length.h"
#include "support/ffmpeg_fixtures.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

namespace fs = std::filesystem;
namespace t = tunelet::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr double kLengthToleranceMs = 50;
constexpr int kToneSeconds = 3;

std::size_t Find(const Bytes& bytes, const std::string& tag) {
  for (std::size_t i = 12; i + tag.size() <= bytes.size(); ++i)
    if (std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  return bytes.size();
}

t::WavFixture Tone() {
  t::WavFixture fixture;
  fixture.frames = kToneSeconds * 44100;
  return fixture;
}

// A WAV whose data chunk says 0 bytes; `riffSize`, when given, replaces the RIFF size too.
Bytes DataSizeZero(Bytes wav, std::optional<std::uint32_t> riffSize) {
  t::PutLe(wav, Find(wav, "data") + 4, 0, 4);
  if (riffSize) t::PutLe(wav, 4, *riffSize, 4);
  return wav;
}

// `wav` with a LIST chunk after its data, the RIFF size grown to match.
Bytes WithListAfterData(Bytes wav) {
  const std::string list = std::string("LIST\x0C\x00\x00\x00INFOICMT\x00\x00\x00\x00", 20);
  wav.insert(wav.end(), list.begin(), list.end());
  t::PutLe(wav, 4, static_cast<std::uint32_t>(wav.size() - 8), 4);
  return wav;
}

// Encodes a tone of `seconds` for each stream with the `ffmpeg` command, all in one ASF file.
void WmaStreams(const fs::path& out, const std::vector<double>& seconds) {
  std::vector<std::string> args;
  for (double s : seconds)
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:d=" + std::to_string(s)});
  for (std::size_t i = 0; i < seconds.size(); ++i) args.insert(args.end(), {"-map", std::to_string(i)});
  args.insert(args.end(), {"-c:a", "wmav2", "-b:a", "128k", "-f", "asf", out.string()});
  if (!t::RunFfmpeg(args)) throw std::runtime_error("ffmpeg could not write " + out.string());
}

// A file encoded from the tone by the `ffmpeg` command, as bytes.
Bytes Encoded(const fs::path& dir, t::Encoding encoding) {
  t::WriteWav(dir / "source.wav", Tone());
  const fs::path out = dir / ("encoded" + t::EncodingExtension(encoding));
  t::EncodeWithFfmpeg(dir / "source.wav", out, encoding);
  return t::ReadBytes(out);
}

struct Row {
  std::string name;
  std::function<void(const fs::path& dir, const fs::path& file)> write;
  std::optional<double> lengthMs = std::nullopt;  // the length to answer, where it is not what ffmpeg decodes
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

void Write(const fs::path& file, const Bytes& bytes) { t::WriteBytes(file, bytes); }

const Row kRows[] = {
    // Recorders cut off before they went back to fill in the sizes.
    {"wav_riff_and_data_sizes_zero",
     [](const fs::path&, const fs::path& f) { Write(f, DataSizeZero(t::WavBytes(Tone()), 0)); }},
    {"wav_riff_size_all_ones_data_size_zero",
     [](const fs::path&, const fs::path& f) { Write(f, DataSizeZero(t::WavBytes(Tone()), 0xFFFFFFFF)); }},
    {"wav_data_size_zero_before_samples",
     [](const fs::path&, const fs::path& f) { Write(f, DataSizeZero(t::WavBytes(Tone()), std::nullopt)); }},
    {"wav_data_size_zero_and_a_partial_frame",
     [](const fs::path&, const fs::path& f) {
       t::WavFixture fixture = Tone();
       fixture.strayBytes = 3;
       Write(f, DataSizeZero(t::WavBytes(fixture), 0));
     }},
    {"wav_adpcm_data_size_zero",
     [](const fs::path& d, const fs::path& f) {
       Write(f, DataSizeZero(Encoded(d, t::Encoding::kWavAdpcm), 0));
     }},
    // Two audio streams, the first shorter: the one libavformat picks plays, for its own length.
    {"wma_two_streams_first_shorter",
     [](const fs::path&, const fs::path& f) {
       WmaStreams(f, {2.0, 5.0});
     }},
    {"wma_two_streams_first_longer",
     [](const fs::path&, const fs::path& f) {
       WmaStreams(f, {5.0, 2.0});
     }},
    // Neighbours.
    {"wav_rf64",
     [](const fs::path& d, const fs::path& f) {
       t::WriteWav(d / "source.wav", Tone());
       ASSERT_TRUE(t::RunFfmpeg({"-i", (d / "source.wav").string(), "-rf64", "always", "-c:a", "pcm_s16le",
                                 "-f", "wav", f.string()}));
     }},
    {"wav_list_after_data",
     [](const fs::path&, const fs::path& f) { Write(f, WithListAfterData(t::WavBytes(Tone()))); }},
    {"wav_empty",
     [](const fs::path&, const fs::path& f) {
       t::WavFixture empty = Tone();
       empty.frames = 0;
       Write(f, DataSizeZero(t::WavBytes(empty), 0));
     }},
    // ffmpeg reads the LIST as samples; an empty chunk followed by a real one is empty.
    {"wav_empty_data_then_list",
     [](const fs::path&, const fs::path& f) {
       t::WavFixture empty = Tone();
       empty.frames = 0;
       Write(f, WithListAfterData(t::WavBytes(empty)));
     },
     0.0},
};

class RealWorldFile : public ::testing::TestWithParam<Row> {
 protected:
  Result Send(const std::string& command) { return device_.Send(command, nullptr, 0); }
  std::string Status(const std::string& item) {
    char reply[32] = {};
    EXPECT_EQ(device_.Send("status a " + item, reply, sizeof reply), Result::kSuccess) << item;
    return reply;
  }
  std::int64_t Number(const std::string& item) { return std::stoll(Status(item)); }

  t::TempDir dir_;
  std::shared_ptr<t::MemorySinkControl> sink_ = std::make_shared<t::MemorySinkControl>();
  Device device_{t::MemorySinkFactory(sink_)};
};

TEST_P(RealWorldFile, OpensWithFfmpegsLengthAndPlaysFromEightyPercentToTheEnd) {
  const Row& row = GetParam();
  const fs::path file = dir_ / (row.name + ".bin");
  row.write(dir_.path(), file);
  const double expectedMs = row.lengthMs.value_or(t::FfmpegDecodedMilliseconds(file));
  ASSERT_GE(expectedMs, 0) << "ffmpeg does not decode " << file;

  ASSERT_EQ(Send("open \"" + file.string() + "\" alias a"), Result::kSuccess);
  const std::int64_t length = Number("length");
  EXPECT_NEAR(static_cast<double>(length), expectedMs, kLengthToleranceMs);
  if (length == 0) return;

  // Sound up to 50 ms short of the end (held there, so that the drop at the end keeps it), then the end.
  const std::int64_t from = length * 8 / 10;
  const std::int64_t soundFrames = (length - from - 50) * sink_->Rate() / 1000;
  ASSERT_EQ(Send("seek a to " + std::to_string(from)), Result::kSuccess);
  sink_->SetCapacity(soundFrames);
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(sink_->WaitUntil([&](const t::MemorySinkControl& s) {
    return s.WrittenFrames() == soundFrames;
  })) << "the sound ends "
      << sink_->WrittenFrames() * 1000 / sink_->Rate() << " ms after the seek";
  t::Recording heard{sink_->Rate(), kSinkChannels, sink_->Samples()};
  EXPECT_GE(t::NonSilentFrames(heard), soundFrames * 95 / 100);
  sink_->SetCapacity(-1);
  ASSERT_TRUE(sink_->WaitUntil([&](const t::MemorySinkControl&) { return Status("mode") == "stopped"; }));
  EXPECT_EQ(Number("position"), length);
}

INSTANTIATE_TEST_SUITE_P(Table, RealWorldFile, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tunelet::media
