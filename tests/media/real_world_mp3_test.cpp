// Files as they come from old rips, stream captures and joined recordings, made at test time from files
// the ffmpeg command encodes: each opens, its length is within 50 ms of what the command decodes from
// it, and a seek to 80 % plays sound to the end. The plain files are here too, as they must not change.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/device.h"
#include "media/sink.h"
#include "support/audio_analysis.h"
#include "support/decoded_length.h"
#include "support/device_commands.h"
#include "support/ffmpeg_fixtures.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

namespace fs = std::filesystem;
namespace t = tunelet::testing;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr double kLengthToleranceMs = 50;

// What the rows are made from: noise the ffmpeg command encodes (with its ID3v2 tag in front), about
// 90 kbit/s in VBR, where a frame count halved or doubled still fits what the frame sizes allow.
enum class Source { kCbr, kVbr, kVbrMono, kVbr22k, kVbr48k, kWav };

struct SourceShape {
  t::Encoding encoding;
  int rate;
  int channels;
  double seconds;
};

SourceShape ShapeOf(Source source) {
  switch (source) {
    case Source::kCbr:
      return {t::Encoding::kMp3Cbr, 44100, 2, 4};
    case Source::kVbrMono:
      return {t::Encoding::kMp3Vbr, 44100, 1, 2};
    case Source::kVbr22k:
      return {t::Encoding::kMp3Vbr, 22050, 1, 2};
    case Source::kVbr48k:
      return {t::Encoding::kMp3Vbr, 48000, 2, 2};
    case Source::kVbr:
    case Source::kWav:
      break;
  }
  return {t::Encoding::kMp3Vbr, 44100, 2, 4};
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Bytes& SourceBytes(Source source) {
  static t::TempDir dir;
  static std::map<Source, Bytes> made;
  if (auto found = made.find(source); found != made.end()) return found->second;
  const SourceShape shape = ShapeOf(source);
  t::WavFixture tone;
  tone.rate = shape.rate;
  tone.channels = shape.channels;
  tone.frames = static_cast<std::int64_t>(shape.seconds * shape.rate);
  tone.signal = t::WavSignal::kNoise;
  tone.amplitude = 0.3;
  Bytes bytes = t::WavBytes(tone);
  if (source != Source::kWav) {
    t::WriteBytes(dir / "source.wav", bytes);
    t::EncodeWithFfmpeg(dir / "source.wav", dir / "encoded.mp3", shape.encoding);
    bytes = ReadBytes(dir / "encoded.mp3");
  }
  return made.emplace(source, std::move(bytes)).first->second;
}

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The size of the ID3v2 tag in front, header included; the sources all have one.
std::size_t Id3v2Bytes(const Bytes& b) {
  return 10 + (std::size_t{b.at(6)} << 21 | std::size_t{b.at(7)} << 14 | std::size_t{b.at(8)} << 7 | b.at(9));
}

Bytes WithoutId3v2(const Bytes& b) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(Id3v2Bytes(b)), b.end());
}

void SetId3v2Size(Bytes& b, std::uint32_t size) {
  for (int i = 0; i < 4; ++i) b.at(6 + static_cast<std::size_t>(i)) = (size >> (21 - 7 * i)) & 0x7F;
}

std::size_t XingFrameCountAt(const Bytes& b) {
  const char tag[] = "Xing";
  const auto at = std::search(b.begin(), b.end(), tag, tag + 4);
  if (at == b.end()) throw std::runtime_error("no Xing tag");
  return static_cast<std::size_t>(at - b.begin()) + 8;
}

void ScaleXingFrameCount(Bytes& b, double factor) {
  const std::size_t at = XingFrameCountAt(b);
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count = count << 8 | b.at(at + static_cast<std::size_t>(i));
  count = static_cast<std::uint32_t>(count * factor);
  for (int i = 0; i < 4; ++i)
    b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(count >> (24 - 8 * i));
}

struct Row {
  const char* name;
  Bytes (*make)();
  // The ffmpeg command refuses the file itself; its length is measured on the file before the damage.
  Bytes (*reference)() = nullptr;
};

void PrintTo(const Row& c, std::ostream* out) { *out << c.name; }

const Row kCases[] = {
    // Neighbours that must not change.
    {"plain_cbr", [] { return SourceBytes(Source::kCbr); }},
    {"plain_vbr", [] { return SourceBytes(Source::kVbr); }},
    {"two_xing_mp3s_joined", [] { return Join(SourceBytes(Source::kVbr), SourceBytes(Source::kVbr)); }},
    {"truncated_vbr",
     [] {
       const Bytes& b = SourceBytes(Source::kVbr);
       return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() * 3 / 5));
     }},
    // Bytes in front of the first frame, and no tag to say where it is.
    {"a_zero_byte_in_front", [] { return Join(Bytes(1, 0), WithoutId3v2(SourceBytes(Source::kCbr))); }},
    {"zeros_in_front", [] { return Join(Bytes(2048, 0), WithoutId3v2(SourceBytes(Source::kVbr))); }},
    {"text_in_front",
     [] {
       const std::string text(700, 'a');
       return Join(Bytes(text.begin(), text.end()), WithoutId3v2(SourceBytes(Source::kCbr)));
     }},
    {"a_stray_sync_word_in_front",
     [] {
       return Join({0xFF, 0xFB, 0x90, 0x64, 0, 0, 1}, WithoutId3v2(SourceBytes(Source::kCbr)));
     }},
    {"a_capture_cut_in_a_frame",
     [] {
       const Bytes b = WithoutId3v2(SourceBytes(Source::kCbr));
       return Bytes(b.begin() + 1000, b.end());
     }},
    // ID3v2 tags whose size is wrong, and one in front of a WAV.
    {"id3v2_size_past_the_end_of_the_file",
     [] {
       Bytes b = SourceBytes(Source::kVbr);
       SetId3v2Size(b, 0x0FFFFFF);
       return b;
     },
     [] { return SourceBytes(Source::kVbr); }},
    {"id3v2_size_past_the_audio",
     [] {
       Bytes b = SourceBytes(Source::kCbr);
       SetId3v2Size(b, static_cast<std::uint32_t>(b.size() - 10 - 200));
       return b;
     },
     [] { return SourceBytes(Source::kCbr); }},
    {"wav_behind_an_id3v2_tag",
     [] {
       const Bytes& mp3 = SourceBytes(Source::kCbr);
       return Join(Bytes(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(Id3v2Bytes(mp3))),
                   SourceBytes(Source::kWav));
     }},
    // Recordings joined whose channels or rate change.
    {"joined_stereo_then_mono",
     [] { return Join(SourceBytes(Source::kVbr), SourceBytes(Source::kVbrMono)); }},
    {"joined_44k_then_22k", [] { return Join(SourceBytes(Source::kVbr), SourceBytes(Source::kVbr22k)); }},
    {"joined_44k_then_48k", [] { return Join(SourceBytes(Source::kVbr), SourceBytes(Source::kVbr48k)); }},
    {"joined_mono_then_stereo",
     [] { return Join(SourceBytes(Source::kVbrMono), SourceBytes(Source::kVbr)); }},
    // A Xing tag whose frame count is wrong while its byte count is right.
    {"xing_frame_count_halved",
     [] {
       Bytes b = SourceBytes(Source::kVbr);
       ScaleXingFrameCount(b, 0.5);
       return b;
     }},
    {"xing_frame_count_doubled",
     [] {
       Bytes b = SourceBytes(Source::kVbr);
       ScaleXingFrameCount(b, 2);
       return b;
     }},
};

class RealWorldMp3File : public ::testing::TestWithParam<Row> {
 protected:
  Result Send(const std::string& command, std::string* reply = nullptr) {
    return t::SendCommand(device_, command, reply);
  }
  std::int64_t Number(const std::string& command) { return t::CommandNumber(device_, command); }

  t::TempDir dir_;
  std::shared_ptr<t::MemorySinkControl> sinks_ = std::make_shared<t::MemorySinkControl>();
  Device device_{t::MemorySinkFactory(sinks_)};
};

TEST_P(RealWorldMp3File, OpensWithTheCommandsLengthAndPlaysToItsEndAfterASeek) {
  const Row& c = GetParam();
  const fs::path file = dir_ / "file.mp3";
  t::WriteBytes(file, c.make());
  fs::path reference = file;
  if (c.reference) {
    reference = dir_ / "reference.mp3";
    t::WriteBytes(reference, c.reference());
  }
  const double expectedMs = t::FfmpegDecodedMilliseconds(reference);
  ASSERT_GT(expectedMs, 1000) << "the ffmpeg command decodes the file";

  ASSERT_EQ(Send("open \"" + file.string() + "\" alias found"), Result::kSuccess);
  const std::int64_t length = Number("status found length");
  EXPECT_NEAR(static_cast<double>(length), expectedMs, kLengthToleranceMs);

  const std::int64_t from = length * 4 / 5;
  ASSERT_EQ(Send("seek found to " + std::to_string(from)), Result::kSuccess);
  ASSERT_EQ(Send("play found"), Result::kSuccess);
  // At its end the alias drops what the sink played, a moment after its mode says so.
  std::string mode;
  sinks_->WaitUntil(
      [&](const t::MemorySinkControl& s) {
        return Send("status found mode", &mode) == Result::kSuccess && mode != "playing" &&
               !s.DroppedSamples().empty();
      },
      20s);
  EXPECT_EQ(mode, "stopped");
  EXPECT_EQ(Number("status found position"), length);

  t::Recording heard;
  heard.rate = sinks_->Rate();
  heard.channels = kSinkChannels;
  heard.samples = sinks_->DroppedSamples();
  EXPECT_NEAR(heard.Milliseconds(heard.frames()), static_cast<double>(length - from), kLengthToleranceMs);
  const std::vector<t::Span> sound = t::NonSilentSpans(heard);
  ASSERT_FALSE(sound.empty()) << "nothing heard after the seek";
  // The noise goes on to the end; a joined file's parts may meet with a moment of silence between them.
  EXPECT_GE(heard.Milliseconds(t::NonSilentFrames(heard)), 0.9 * heard.Milliseconds(heard.frames()));
  EXPECT_LE(heard.Milliseconds(heard.frames() - sound.back().end), kLengthToleranceMs);
}

INSTANTIATE_TEST_SUITE_P(Table, RealWorldMp3File, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunelet::media
