// Broken files made from good ones, played through the device: each is refused with a file code or
// plays as far as it decodes and ends. None may crash, hang, leak, make the device allocate what a
// header claims, or leave threads and memory behind when an alias is opened and closed over and over.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/device.h"
#include "support/byte_patch.h"
#include "support/decoder_reads.h"
#include "support/device_commands.h"
#include "support/ffmpeg_fixtures.h"
#include "support/memory_sink.h"
#include "support/midi_writer.h"
#include "support/real_time.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

#ifdef TUNELET_SANITIZER_BUILD
// Both sanitizer runtimes export this; the sanitizer headers of every compiler do not declare it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tunelet::media {
namespace {

namespace fs = std::filesystem;
namespace t = tunelet::testing;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using t::PutBe;
using t::PutLe;

// Every case ends within this, even under a sanitizer; a case that does not has hung.
constexpr auto kCaseTimeout = 30s;
// The good files hold under a second of sound. A damaged one that plays on past this has been made
// long (a MIDI delta time grown huge, a frame count that claims hours), so the test skips to its last
// second and checks that it ends there.
constexpr std::int64_t kLongPlayMs = 10000;

// --- Good fixtures, each made once per test program ------------------------------------------------

enum class Good { kWav, kWavExtensible, kMp3Cbr, kMp3Vbr, kMp3NoXing, kMp3Short, kWma, kMidi, kRmid };

std::string GoodName(Good good) {
  switch (good) {
    case Good::kWav:
      return "wav";
    case Good::kWavExtensible:
      return "wav_extensible";
    case Good::kMp3Cbr:
      return "mp3_cbr";
    case Good::kMp3Vbr:
      return "mp3_vbr";
    case Good::kMp3NoXing:
      return "mp3_vbr_no_xing";
    case Good::kMp3Short:
      return "mp3_short";
    case Good::kWma:
      return "wma";
    case Good::kMidi:
      return "midi";
    case Good::kRmid:
      return "rmid";
  }
  return "?";
}

void PrintTo(Good good, std::ostream* out) { *out << GoodName(good); }

t::WavFixture Tone(std::int64_t frames) {
  t::WavFixture fixture;
  fixture.frames = frames;
  return fixture;
}

Bytes Encoded(const fs::path& dir, double seconds, t::Encoding encoding) {
  const fs::path wav = dir / "source.wav";
  t::WriteWav(wav, Tone(static_cast<std::int64_t>(seconds * 44100)));
  const fs::path out = dir / ("encoded" + t::EncodingExtension(encoding));
  t::EncodeWithFfmpeg(wav, out, encoding);
  return t::ReadBytes(out);
}

Bytes MidiSong() {
  t::MidiTrack tempo;
  tempo.Tempo(0, 500000).Text(0, "song").Tempo(96, 400000).End(96);
  t::MidiTrack melody(true);
  melody.Program(0, 0, 0);
  for (int key : {60, 64, 67, 72}) melody.NoteOn(0, 0, key, 100).NoteOff(48, 0, key);
  melody.Sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).End();
  return t::SmfBytes(1, 96, {tempo, melody});
}

const Bytes& GoodBytes(Good good) {
  static t::TempDir dir;
  static std::map<Good, Bytes> made;
  auto found = made.find(good);
  if (found != made.end()) return found->second;
  Bytes bytes;
  switch (good) {
    case Good::kWav:
      bytes = t::WavBytes(Tone(22050));
      break;
    case Good::kWavExtensible: {
      t::WavFixture fixture = Tone(9600);
      fixture.rate = 48000;
      fixture.channels = 6;
      fixture.sample = t::WavSample::kSigned24;
      fixture.extensible = true;
      fixture.extraChunks = {"LIST", "fact"};
      bytes = t::WavBytes(fixture);
      break;
    }
    case Good::kMp3Cbr:
      bytes = Encoded(dir.path(), 0.5, t::Encoding::kMp3Cbr);
      break;
    case Good::kMp3Vbr:
      bytes = Encoded(dir.path(), 0.5, t::Encoding::kMp3Vbr);
      break;
    case Good::kMp3NoXing:
      bytes = Encoded(dir.path(), 0.5, t::Encoding::kMp3VbrNoXing);
      break;
    case Good::kMp3Short:
      bytes = Encoded(dir.path(), 0.05, t::Encoding::kMp3Cbr);
      break;
    case Good::kWma:
      bytes = Encoded(dir.path(), 0.5, t::Encoding::kWma);
      break;
    case Good::kMidi:
      bytes = MidiSong();
      break;
    case Good::kRmid:
      bytes = t::RmidBytes(MidiSong());
      break;
  }
  return made.emplace(good, std::move(bytes)).first->second;
}

// --- Editing bytes --------------------------------------------------------------------------------

std::size_t Find(const Bytes& bytes, std::string_view tag, std::size_t from = 0) {
  auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                        bytes.end(), tag.begin(), tag.end(),
                        [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
  if (at == bytes.end()) throw std::runtime_error("fixture has no " + std::string(tag));
  return static_cast<std::size_t>(at - bytes.begin());
}

std::uint32_t GetBe32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at)) << 24 | bytes.at(at + 1) << 16 | bytes.at(at + 2) << 8 |
         bytes.at(at + 3);
}

void Insert(Bytes& bytes, std::size_t at, std::string_view text) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
}

Bytes FromText(std::string_view text) { return {text.begin(), text.end()}; }

Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (auto& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// An ID3v2.4 tag of `bodySize` zero bytes (padding), its size written as the format's 7-bit groups.
Bytes Id3Tag(std::uint32_t claimedSize, std::size_t bodySize) {
  Bytes tag = {'I', 'D', '3', 0x04, 0x00, 0x00};  // version 2.4, no flags
  for (int shift = 21; shift >= 0; shift -= 7)
    tag.push_back(static_cast<std::uint8_t>((claimedSize >> shift) & 0x7F));
  tag.resize(tag.size() + bodySize, 0);
  return tag;
}

// Offset of the byte pair holding the encoder delay and padding in the LAME extension of an MP3's
// Info/Xing frame.
std::size_t LameDelayOffset(const Bytes& mp3) {
  std::size_t tag;
  try {
    tag = Find(mp3, "Info");
  } catch (const std::runtime_error&) {
    tag = Find(mp3, "Xing");
  }
  const std::uint32_t flags = GetBe32(mp3, tag + 4);
  std::size_t at = tag + 8;
  if (flags & 1) at += 4;    // frame count
  if (flags & 2) at += 4;    // byte count
  if (flags & 4) at += 100;  // seek table
  if (flags & 8) at += 4;    // quality
  return at + 21;            // encoder name (9), revision, lowpass, replay gain (8), flags, bitrate
}

// Every MPEG audio frame header after the tags gets `index` as its bitrate index.
void SetEveryBitrateIndex(Bytes& mp3, int index) {
  for (std::size_t at = 0; at + 4 <= mp3.size(); ++at) {
    if (mp3[at] == 0xFF && (mp3[at + 1] & 0xE0) == 0xE0 && (mp3[at + 2] & 0xF0) != 0xF0) {
      mp3[at + 2] = static_cast<std::uint8_t>((mp3[at + 2] & 0x0F) | index << 4);
    }
  }
}

using namespace std::string_view_literals;
constexpr std::string_view kAsfDataObject =
    "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv;

// --- Driving the device ---------------------------------------------------------------------------

struct Outcome {
  Result open = Result::kSuccess;
  bool ended = false;
  std::int64_t length = -1;
  std::int64_t position = -1;
  std::string mode;
};

class DeviceRun {
 public:
  DeviceRun() : device_(t::MemorySinkFactory(sinks_)) {}

  Result Send(const std::string& command, std::string* reply = nullptr) {
    return t::SendCommand(device_, command, reply);
  }
  std::int64_t Number(const std::string& command) { return t::CommandNumber(device_, command); }

  // Opens `path`, plays it until it stops by itself (or the timeout), and leaves it open.
  Outcome OpenAndPlay(const fs::path& path, const std::string& alias) {
    Outcome outcome;
    outcome.open = Send("open \"" + path.string() + "\" alias " + alias);
    if (outcome.open != Result::kSuccess) {
      // A refused file leaves nothing behind: the alias is free again.
      EXPECT_EQ(Send("status " + alias + " mode"), Result::kAliasNotOpen);
      return outcome;
    }
    outcome.length = Number("status " + alias + " length");
    EXPECT_EQ(Send("play " + alias), Result::kSuccess);
    const auto deadline = std::chrono::steady_clock::now() + kCaseTimeout;
    bool skipped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      Send("status " + alias + " mode", &outcome.mode);
      if (outcome.mode != "playing") break;
      if (!skipped && Number("status " + alias + " position") > kLongPlayMs) {
        skipped = true;
        EXPECT_EQ(Send("seek " + alias + " to " + std::to_string(outcome.length - 1000)), Result::kSuccess);
        EXPECT_EQ(Send("play " + alias), Result::kSuccess);
      }
      std::this_thread::sleep_for(1ms);
    }
    outcome.ended = outcome.mode == "stopped";
    outcome.position = Number("status " + alias + " position");
    return outcome;
  }

  Outcome PlayThrough(const fs::path& path) {
    Outcome outcome = OpenAndPlay(path, "broken");
    if (outcome.open == Result::kSuccess) {
      EXPECT_EQ(Send("close broken"), Result::kSuccess);
    }
    return outcome;
  }

 private:
  std::shared_ptr<t::MemorySinkControl> sinks_ = std::make_shared<t::MemorySinkControl>();
  Device device_;
};

void ExpectRefusedOrPlayedToTheEnd(const Outcome& outcome) {
  if (outcome.open != Result::kSuccess) {
    EXPECT_TRUE(outcome.open == Result::kUnsupportedFormat || outcome.open == Result::kCorruptFile)
        << "refused with code " << static_cast<int>(outcome.open) << ": " << ResultText(outcome.open);
    return;
  }
  EXPECT_TRUE(outcome.ended) << "mode is still \"" << outcome.mode << "\" after " << kCaseTimeout.count()
                             << " s";
  EXPECT_GE(outcome.length, 0);
  EXPECT_GE(outcome.position, 0);
  EXPECT_LE(outcome.position, outcome.length);
}

class BrokenFileTest : public ::testing::Test {
 protected:
  fs::path Write(const Bytes& bytes) {
    const fs::path path = dir_ / ("case" + std::to_string(++count_) + ".bin");
    t::WriteBytes(path, bytes);
    return path;
  }

  t::TempDir dir_;
  DeviceRun run_;
  int count_ = 0;
};

// --- Truncation and flipped header bytes, for every kind of good file -----------------------------

const Good kEveryGood[] = {Good::kWav,       Good::kWavExtensible, Good::kMp3Cbr, Good::kMp3Vbr,
                           Good::kMp3NoXing, Good::kWma,           Good::kMidi,   Good::kRmid};

class DamagedGoodFile : public BrokenFileTest, public ::testing::WithParamInterface<Good> {};

TEST_P(DamagedGoodFile, TruncatedAtManyOffsetsIsRefusedOrPlaysToItsEnd) {
  const Bytes& good = GoodBytes(GetParam());
  std::set<std::size_t> cuts;
  for (std::size_t n = 0; n <= 64; ++n) cuts.insert(n);
  for (std::size_t n = 64; n < 2048; n = n * 3 / 2 + 7) cuts.insert(n);
  for (int part = 1; part < 8; ++part) cuts.insert(good.size() * part / 8);
  cuts.insert(good.size() - 1);
  for (std::size_t cut : cuts) {
    if (cut >= good.size()) continue;
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(good.size()));
    ExpectRefusedOrPlayedToTheEnd(run_.PlayThrough(Write(Bytes(good.begin(), good.begin() + cut))));
  }
}

TEST_P(DamagedGoodFile, FlippedHeaderBytesAreRefusedOrPlayToTheEnd) {
  const Bytes& good = GoodBytes(GetParam());
  std::set<std::size_t> offsets;
  for (std::size_t n = 0; n < 64; ++n) offsets.insert(n);
  for (std::size_t n = 64; n < 600; n += 7) offsets.insert(n);
  for (std::size_t at : offsets) {
    if (at >= good.size()) continue;
    for (std::uint8_t mask : {0xFF, 0x80, 0x01}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
      Bytes bytes = good;
      bytes[at] ^= mask;
      ExpectRefusedOrPlayedToTheEnd(run_.PlayThrough(Write(bytes)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedGoodFile, ::testing::ValuesIn(kEveryGood),
                         [](const auto& info) { return GoodName(info.param); });

// --- Named damage ---------------------------------------------------------------------------------

struct BrokenCase {
  const char* name;
  Good base;
  void (*damage)(Bytes&);
  bool claimsAbsurdSize = false;  // the header claims far more than the file holds
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

std::size_t WavChunkSize(const Bytes& wav, std::string_view id) { return Find(wav, id, 12) + 4; }

const BrokenCase kBrokenCases[] = {
    // WAV: chunk sizes zero and huge, impossible formats, chunk lists that loop.
    {"wav_riff_size_zero", Good::kWav, [](Bytes& b) { PutLe(b, 4, 0, 4); }},
    {"wav_riff_size_huge", Good::kWav, [](Bytes& b) { PutLe(b, 4, 0xFFFFFFFF, 4); }, true},
    {"wav_fmt_size_zero", Good::kWav, [](Bytes& b) { PutLe(b, WavChunkSize(b, "fmt "), 0, 4); }},
    {"wav_fmt_size_huge", Good::kWav, [](Bytes& b) { PutLe(b, WavChunkSize(b, "fmt "), 0xFFFFFFF0, 4); },
     true},
    {"wav_fmt_size_odd", Good::kWav, [](Bytes& b) { PutLe(b, WavChunkSize(b, "fmt "), 17, 4); }},
    {"wav_data_size_zero", Good::kWav, [](Bytes& b) { PutLe(b, WavChunkSize(b, "data"), 0, 4); }},
    {"wav_data_size_huge", Good::kWav, [](Bytes& b) { PutLe(b, WavChunkSize(b, "data"), 0xFFFFFFFF, 4); },
     true},
    {"wav_data_size_odd", Good::kWav, [](Bytes& b) { PutLe(b, WavChunkSize(b, "data"), 4095, 4); }},
    {"wav_no_data_chunk", Good::kWav, [](Bytes& b) { b[Find(b, "data", 12) + 3] = '!'; }},
    {"wav_no_fmt_chunk", Good::kWav, [](Bytes& b) { b[Find(b, "fmt ", 12) + 3] = '!'; }},
    {"wav_channels_zero", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 10, 0, 2); }},
    {"wav_channels_huge", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 10, 0xFFFF, 2); }},
    {"wav_rate_zero", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 12, 0, 4); }},
    {"wav_rate_huge", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 12, 0xFFFFFFFF, 4); }},
    // Each frame at 1 Hz resamples to 44100: a few kilobytes must not turn into gigabytes of sound.
    {"wav_rate_one_hertz", Good::kWav,
     [](Bytes& b) {
       PutLe(b, Find(b, "fmt ") + 12, 1, 4);
       PutLe(b, Find(b, "fmt ") + 16, 4, 4);
     },
     true},
    {"wav_rate_one_hertz_compressed", Good::kWav,
     [](Bytes& b) {
       // The shape a fuzzer found: a non-PCM format tag handed to FFmpeg, at 1 Hz.
       const std::size_t fmt = Find(b, "fmt ");
       PutLe(b, fmt + 8, 0x58, 2);
       PutLe(b, fmt + 12, 1, 4);
       PutLe(b, fmt + 16, 0, 4);
       PutLe(b, fmt + 20, 0x65, 2);
       PutLe(b, fmt + 22, 8, 2);
     },
     true},
    {"wav_block_align_zero", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 20, 0, 2); }},
    {"wav_bits_zero", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 22, 0, 2); }},
    {"wav_bits_huge", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 22, 0xFFFF, 2); }},
    {"wav_format_tag_unknown", Good::kWav, [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 8, 0x7777, 2); }},
    {"wav_extensible_subformat_unknown", Good::kWavExtensible,
     [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 32, 0x7777, 2); }},
    {"wav_extensible_extra_size_huge", Good::kWavExtensible,
     [](Bytes& b) { PutLe(b, Find(b, "fmt ") + 24, 0xFFFF, 2); }},
    {"wav_extra_chunk_size_huge", Good::kWavExtensible,
     [](Bytes& b) { PutLe(b, WavChunkSize(b, "LIST"), 0xFFFFFFF0, 4); }, true},
    // A chunk of size -8 points back at itself when offsets are added in 32 bits.
    {"wav_chunk_list_loops_on_itself", Good::kWav,
     [](Bytes& b) { Insert(b, Find(b, "data", 12), std::string_view("JUNK\xF8\xFF\xFF\xFF", 8)); }},
    {"wav_chunk_list_loops_back_to_start", Good::kWav,
     [](Bytes& b) {
       const std::size_t at = Find(b, "data", 12);
       Insert(b, at, "JUNK");
       Insert(b, at + 4, std::string_view("\0\0\0\0", 4));
       PutLe(b, at + 4, 0x100000000ull - (at + 8) + 12, 4);
     }},
    {"wav_only_headers", Good::kWav, [](Bytes& b) { b.resize(Find(b, "data", 12) + 8); }},

    // MP3: nothing but tags, tag sizes past the end, frame sizes that are zero or invalid.
    {"mp3_only_an_id3_tag", Good::kMp3Cbr, [](Bytes& b) { b = Id3Tag(1000, 1000); }},
    {"mp3_only_id3_tags", Good::kMp3Cbr,
     [](Bytes& b) {
       b = Id3Tag(300, 300);
       for (int i = 0; i < 5; ++i) {
         Bytes more = Id3Tag(300, 300);
         b.insert(b.end(), more.begin(), more.end());
       }
     }},
    {"mp3_id3_size_past_the_end", Good::kMp3Cbr, [](Bytes& b) { b = Id3Tag(0x0FFFFFFF, 200); }, true},
    {"mp3_id3_size_past_the_end_of_real_audio", Good::kMp3Cbr,
     [](Bytes& b) {
       Bytes tag = Id3Tag(0x0FFFFFFF, 0);
       b.insert(b.begin(), tag.begin(), tag.end());
     },
     true},
    {"mp3_id3_then_noise", Good::kMp3Cbr,
     [](Bytes& b) {
       b = Id3Tag(64, 64);
       Bytes noise = Noise(4000, 7);
       b.insert(b.end(), noise.begin(), noise.end());
     }},
    {"mp3_frame_sync_then_noise", Good::kMp3Cbr,
     [](Bytes& b) {
       b = {0xFF, 0xFB, 0x90, 0x64};
       Bytes noise = Noise(4000, 11);
       b.insert(b.end(), noise.begin(), noise.end());
     }},
    {"mp3_every_bitrate_index_invalid", Good::kMp3Cbr, [](Bytes& b) { SetEveryBitrateIndex(b, 15); }},
    {"mp3_every_frame_free_format", Good::kMp3Cbr, [](Bytes& b) { SetEveryBitrateIndex(b, 0); }},
    {"mp3_xing_frame_count_zero", Good::kMp3Vbr, [](Bytes& b) { PutBe(b, Find(b, "Xing") + 8, 0, 4); }},
    {"mp3_xing_frame_count_huge", Good::kMp3Vbr,
     [](Bytes& b) { PutBe(b, Find(b, "Xing") + 8, 0xFFFFFFFF, 4); }, true},
    {"mp3_xing_byte_count_huge", Good::kMp3Vbr,
     [](Bytes& b) { PutBe(b, Find(b, "Xing") + 12, 0xFFFFFFFF, 4); }, true},
    {"mp3_encoder_delay_and_padding_longer_than_the_audio", Good::kMp3Short,
     [](Bytes& b) { PutBe(b, LameDelayOffset(b), 0xFFFFFF, 3); }},

    // ASF/WMA: object sizes zero and absurd, object counts absurd.
    {"asf_header_size_zero", Good::kWma, [](Bytes& b) { PutLe(b, 16, 0, 8); }},
    {"asf_header_size_huge", Good::kWma, [](Bytes& b) { PutLe(b, 16, 0xFFFFFFFFFFFFFFFFull, 8); }, true},
    {"asf_header_object_count_huge", Good::kWma, [](Bytes& b) { PutLe(b, 24, 0xFFFFFFFF, 4); }, true},
    {"asf_first_object_size_zero", Good::kWma, [](Bytes& b) { PutLe(b, 30 + 16, 0, 8); }},
    {"asf_first_object_size_huge", Good::kWma, [](Bytes& b) { PutLe(b, 30 + 16, 0x7FFFFFFFFFFFFFFFull, 8); },
     true},
    {"asf_data_object_size_huge", Good::kWma,
     [](Bytes& b) { PutLe(b, Find(b, kAsfDataObject) + 16, 0xFFFFFFFFFFFFFFFFull, 8); }, true},
    {"asf_data_packet_count_huge", Good::kWma,
     [](Bytes& b) { PutLe(b, Find(b, kAsfDataObject) + 40, 0xFFFFFFFFFFFFFFFFull, 8); }, true},
    {"asf_header_then_noise", Good::kWma,
     [](Bytes& b) {
       b.resize(30);
       Bytes noise = Noise(4000, 13);
       b.insert(b.end(), noise.begin(), noise.end());
     }},

    // MIDI and RMID: lengths past the end, absurd counts, bad divisions and events.
    {"midi_track_length_past_the_end", Good::kMidi,
     [](Bytes& b) { PutBe(b, Find(b, "MTrk") + 4, 0xFFFFFFFF, 4); }, true},
    {"midi_last_track_length_past_the_end", Good::kMidi,
     [](Bytes& b) { PutBe(b, Find(b, "MTrk", Find(b, "MTrk") + 1) + 4, 0x7FFFFFFF, 4); }, true},
    {"midi_track_length_zero", Good::kMidi, [](Bytes& b) { PutBe(b, Find(b, "MTrk") + 4, 0, 4); }},
    {"midi_header_length_huge", Good::kMidi, [](Bytes& b) { PutBe(b, 4, 0xFFFFFFFF, 4); }, true},
    {"midi_header_length_zero", Good::kMidi, [](Bytes& b) { PutBe(b, 4, 0, 4); }},
    {"midi_track_count_huge", Good::kMidi, [](Bytes& b) { PutBe(b, 10, 0xFFFF, 2); }, true},
    {"midi_track_count_zero", Good::kMidi, [](Bytes& b) { PutBe(b, 10, 0, 2); }},
    {"midi_division_zero", Good::kMidi, [](Bytes& b) { PutBe(b, 12, 0, 2); }},
    {"midi_smpte_division_zero_ticks", Good::kMidi, [](Bytes& b) { PutBe(b, 12, 0xE700, 2); }},
    {"midi_running_status_without_a_status", Good::kMidi,
     [](Bytes& b) {
       t::MidiTrack track;
       track.Raw({0x00, 0x3C, 0x64, 0x60, 0x3C, 0x00}).End();
       b = t::SmfBytes(0, 96, {track});
     }},
    {"midi_endless_delta_time", Good::kMidi,
     [](Bytes& b) {
       t::MidiTrack track;
       track.Raw(Bytes(64, 0xFF));
       b = t::SmfBytes(0, 96, {track});
     }},
    {"midi_sysex_length_past_the_end", Good::kMidi,
     [](Bytes& b) {
       t::MidiTrack track;
       track.NoteOn(0, 0, 60, 100).Raw({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01, 0x02});
       b = t::SmfBytes(0, 96, {track});
     },
     true},
    {"midi_meta_length_past_the_end", Good::kMidi,
     [](Bytes& b) {
       t::MidiTrack track;
       track.NoteOn(0, 0, 60, 100).Raw({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'});
       b = t::SmfBytes(0, 96, {track});
     },
     true},
    {"midi_tempo_zero", Good::kMidi,
     [](Bytes& b) {
       t::MidiTrack track;
       track.Tempo(0, 0).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End();
       b = t::SmfBytes(0, 96, {track});
     }},
    {"midi_header_then_noise", Good::kMidi,
     [](Bytes& b) {
       b.resize(14);
       Bytes noise = Noise(2000, 17);
       b.insert(b.end(), noise.begin(), noise.end());
     }},
    {"rmid_riff_size_huge", Good::kRmid, [](Bytes& b) { PutLe(b, 4, 0xFFFFFFFF, 4); }, true},
    {"rmid_data_size_past_the_end", Good::kRmid,
     [](Bytes& b) { PutLe(b, Find(b, "data", 12) + 4, 0xFFFFFFFF, 4); }, true},
    {"rmid_data_size_zero", Good::kRmid, [](Bytes& b) { PutLe(b, Find(b, "data", 12) + 4, 0, 4); }},
    {"rmid_chunk_list_loops_on_itself", Good::kRmid,
     [](Bytes& b) { PutLe(b, Find(b, "LIST", 12) + 4, 0xFFFFFFF8, 4); }},
    {"rmid_no_data_chunk", Good::kRmid, [](Bytes& b) { b[Find(b, "data", 12) + 3] = '!'; }},

    // Nothing but the marks that name a type.
    {"empty_file", Good::kWav, [](Bytes& b) { b.clear(); }},
    {"riff_wave_marks_only", Good::kWav, [](Bytes& b) { b.resize(12); }},
    {"riff_rmid_marks_only", Good::kRmid, [](Bytes& b) { b.resize(12); }},
    {"id3_mark_only", Good::kMp3Cbr, [](Bytes& b) { b = FromText("ID3"); }},
    {"frame_header_only", Good::kMp3Cbr,
     [](Bytes& b) {
       b = {0xFF, 0xFB, 0x90, 0x64};
     }},
    {"asf_mark_only", Good::kWma, [](Bytes& b) { b.resize(16); }},
    {"midi_mark_only", Good::kMidi, [](Bytes& b) { b = FromText("MThd"); }},
    {"noise", Good::kWav, [](Bytes& b) { b = Noise(8192, 19); }},
};

class NamedDamage : public BrokenFileTest, public ::testing::WithParamInterface<BrokenCase> {
 protected:
  Bytes Damaged() {
    Bytes bytes = GoodBytes(GetParam().base);
    GetParam().damage(bytes);
    return bytes;
  }
};

TEST_P(NamedDamage, IsRefusedOrPlaysAsFarAsItDecodes) {
  ExpectRefusedOrPlayedToTheEnd(run_.PlayThrough(Write(Damaged())));
}

// Seeking a damaged file is where a decoder meets data it skipped while opening.
TEST_P(NamedDamage, SeeksWithinWhatItClaimsWithoutHanging) {
  DeviceRun& run = run_;
  const fs::path path = Write(Damaged());
  if (run.Send("open \"" + path.string() + "\" alias broken") != Result::kSuccess) return;
  const std::int64_t length = run.Number("status broken length");
  for (std::int64_t target : {length / 2, length, std::int64_t{0}, length / 3}) {
    SCOPED_TRACE("seek to " + std::to_string(target));
    EXPECT_EQ(run.Send("seek broken to " + std::to_string(target)), Result::kSuccess);
    const std::int64_t landed = run.Number("status broken position");
    EXPECT_GE(landed, 0);
    EXPECT_LE(landed, length);
    EXPECT_EQ(run.Send("play broken"), Result::kSuccess);
    std::this_thread::sleep_for(2ms);
    EXPECT_LE(run.Number("status broken position"), length);
  }
  EXPECT_EQ(run.Send("seek broken to end"), Result::kSuccess);
  EXPECT_EQ(run.Send("close broken"), Result::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Table, NamedDamage, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A WAV whose data chunk claims more than the file holds plays what is there, and its length says so.
TEST_F(BrokenFileTest, WavDataClaimingMoreThanTheFileCountsOnlyWhatIsThere) {
  for (std::uint32_t claimed : {0xFFFFFFFFu, 0x7FFFFFFFu, 88200u + 4000u}) {
    SCOPED_TRACE("data chunk claims " + std::to_string(claimed) + " bytes");
    Bytes bytes = GoodBytes(Good::kWav);  // 22050 frames of 16-bit stereo: 500 ms
    PutLe(bytes, WavChunkSize(bytes, "data"), claimed, 4);
    Outcome outcome = run_.PlayThrough(Write(bytes));
    ASSERT_EQ(outcome.open, Result::kSuccess);
    EXPECT_EQ(outcome.length, 500);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.position, 500);
  }
}

// --- Resource limits ------------------------------------------------------------------------------

std::int64_t AllocatedBytes() {
#ifdef TUNELET_SANITIZER_BUILD
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::int64_t StatusKb(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0 && line.size() > key.size() && line[key.size()] == ':') {
      return std::stoll(line.substr(key.size() + 1));
    }
  }
  return -1;
}

using t::ThreadCount;

// The thread count once it has stopped changing for 100 ms (at most 5 s): a playback thread that close
// let go of, busy loading the soundfont, ends on its own a moment later.
int SettledThreadCount() {
  int count = ThreadCount();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int still = 0; still < 10 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = ThreadCount();
    still = now == count ? still + 1 : 0;
    count = now;
  }
  return count;
}

// Resets the peak resident size (VmHWM) so that it shows the peak of what follows; false where the
// kernel does not allow it.
bool ResetPeakRss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// Sanitizers keep freed memory in quarantine and shadow it, so resident sizes say nothing there.
bool ResidentSizesMeanSomething() { return t::TimingChecksEnabled(); }

class AbsurdClaim : public NamedDamage {};

TEST_P(AbsurdClaim, IsNeverAllocated) {
  constexpr std::int64_t kAllowedBytes = 32 << 20;  // far below every claim in the table
  const fs::path path = Write(Damaged());
  const std::int64_t before = AllocatedBytes();
  const bool peakKnown = ResidentSizesMeanSomething() && ResetPeakRss();
  const std::int64_t rssBeforeKb = StatusKb("VmRSS");

  Outcome outcome = run_.OpenAndPlay(path, "claim");
  const std::int64_t whileOpen = AllocatedBytes() - before;
  if (outcome.open == Result::kSuccess) {
    EXPECT_EQ(run_.Send("close claim"), Result::kSuccess);
  }
  EXPECT_LT(whileOpen, kAllowedBytes) << "bytes held by the open alias";
  // The resident peak also catches a claim that was allocated and freed again during the open.
  if (peakKnown) {
    EXPECT_LT((StatusKb("VmHWM") - rssBeforeKb) * 1024, kAllowedBytes) << "peak resident growth";
  }
  ExpectRefusedOrPlayedToTheEnd(outcome);
}

std::vector<BrokenCase> AbsurdClaims() {
  std::vector<BrokenCase> cases;
  std::copy_if(std::begin(kBrokenCases), std::end(kBrokenCases), std::back_inserter(cases),
               [](const BrokenCase& c) { return c.claimsAbsurdSize; });
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, AbsurdClaim, ::testing::ValuesIn(AbsurdClaims()),
                         [](const auto& info) { return std::string(info.param.name); });

class OpenCloseRounds : public BrokenFileTest, public ::testing::WithParamInterface<Good> {};

TEST_P(OpenCloseRounds, LeaveThreadsAndMemoryWhereTheyWere) {
  constexpr int kRounds = 1000;
  constexpr int kSettledRounds = 100;
  const fs::path path = Write(GoodBytes(GetParam()));
  auto round = [&] {
    ASSERT_EQ(run_.Send("open \"" + path.string() + "\" alias MIDIFILE"), Result::kSuccess);
    ASSERT_EQ(run_.Send("play MIDIFILE"), Result::kSuccess);
    ASSERT_EQ(run_.Send("close MIDIFILE"), Result::kSuccess);
  };
  // What is made once per process (a shared soundfont and its loader) comes with the first round, which
  // therefore plays until sound is out: a close before that may spare the load, and a later round would
  // make it instead.
  ASSERT_EQ(run_.Send("open \"" + path.string() + "\" alias MIDIFILE"), Result::kSuccess);
  ASSERT_EQ(run_.Send("play MIDIFILE"), Result::kSuccess);
  const auto sounding = std::chrono::steady_clock::now() + 10s;
  while (run_.Number("status MIDIFILE position") <= 0 && std::chrono::steady_clock::now() < sounding)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(run_.Send("close MIDIFILE"), Result::kSuccess);
  const int threads = SettledThreadCount();
  std::int64_t settledRssKb = 0;
  for (int n = 2; n <= kRounds && !HasFatalFailure(); ++n) {
    round();
    if (n == kSettledRounds) settledRssKb = StatusKb("VmRSS");
  }
  // A joined thread can linger in /proc for a moment after its last instruction, and one that close let
  // go of ends once its call returns (seconds under a sanitizer).
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ThreadCount() != threads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ThreadCount(), threads);
  if (ResidentSizesMeanSomething()) {
    EXPECT_LE(std::abs(StatusKb("VmRSS") - settledRssKb), 1024)
        << "kB of resident growth after round " << kSettledRounds;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, OpenCloseRounds,
                         ::testing::Values(Good::kWav, Good::kMp3Cbr, Good::kWma, Good::kMidi),
                         [](const auto& info) { return GoodName(info.param); });

}  // namespace
}  // namespace tunelet::media
