#include "support/ffmpeg_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/byte_patch.h"
#include "support/wav_writer.h"

extern char** environ;

namespace tunelet::testing {
namespace {

// The bytes of the layer-3 frame whose header starts at `p`, 0 when it is not one. Written apart from the
// decoder's own parser, so that a fault there does not hide in the fixture.
std::size_t Layer3FrameBytes(const std::uint8_t* p) {
  static constexpr int kMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const int version = (p[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const int index = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  if (p[0] != 0xFF || (p[1] & 0xE6) != 0xE2 || version == 1 || index == 0 || index == 15 || rateIndex == 3)
    return 0;
  const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int slots = version == 3 ? 144 * kMpeg1[index] * 1000 : 72 * kMpeg2[index] * 1000;
  return static_cast<std::size_t>(slots / rate + ((p[2] >> 1) & 1));
}

// A VBRI tag in a frame of its own in front of `frames` (bare layer-3 frames): the tag 36 bytes into the
// frame, then its version, delay, quality, byte and frame counts and a table of ten entries.
std::vector<std::uint8_t> WithVbriFrame(const std::vector<std::uint8_t>& frames) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + 4 <= frames.size();) {
    const std::size_t bytes = Layer3FrameBytes(frames.data() + at);
    if (bytes == 0 || at + bytes > frames.size()) break;
    starts.push_back(at);
    at += bytes;
  }
  if (starts.size() < 10) throw std::runtime_error("too few frames for a VBRI tag");
  // The first frame's header at bitrate index 9, unpadded: room for the tag at every rate.
  const std::uint8_t header[4] = {frames[0], frames[1],
                                  static_cast<std::uint8_t>((frames[2] & 0x0D) | (9 << 4)), frames[3]};
  std::vector<std::uint8_t> tag(Layer3FrameBytes(header), 0);
  std::copy(std::begin(header), std::end(header), tag.begin());
  const std::size_t perEntry = starts.size() / 10;
  const std::uint8_t head[] = {'V', 'B', 'R', 'I', 0, 1, 0x04, 0x51, 0, 75};
  std::copy(std::begin(head), std::end(head), tag.begin() + 36);
  PutBe(tag, 46, static_cast<std::uint32_t>(tag.size() + frames.size()), 4);
  PutBe(tag, 50, static_cast<std::uint32_t>(starts.size()), 4);
  PutBe(tag, 54, 10, 2);  // entries
  PutBe(tag, 56, 1, 2);   // scale
  PutBe(tag, 58, 2, 2);   // bytes an entry
  PutBe(tag, 60, static_cast<std::uint32_t>(perEntry), 2);
  for (std::size_t e = 0; e < 10; ++e) {
    const std::size_t end = e == 9 ? frames.size() : starts[(e + 1) * perEntry];
    PutBe(tag, 62 + 2 * e, static_cast<std::uint32_t>(end - starts[e * perEntry]), 2);
  }
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

}  // namespace

std::string EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kMp3Cbr:
      return "mp3-cbr";
    case Encoding::kMp3Vbr:
      return "mp3-vbr";
    case Encoding::kMp3VbrNoXing:
      return "mp3-vbr-no-xing";
    case Encoding::kMp3Vbri:
      return "mp3-vbri";
    case Encoding::kWma:
      return "wma";
    case Encoding::kWmaLow:
      return "wma-32k";
    case Encoding::kMp2:
      return "mp2";
    case Encoding::kWavAdpcm:
      return "wav-adpcm";
    case Encoding::kWavMulaw:
      return "wav-mulaw";
    case Encoding::kWavGsm:
      return "wav-gsm";
  }
  return "unknown";
}

bool IsWav(Encoding encoding) {
  return encoding == Encoding::kWavAdpcm || encoding == Encoding::kWavMulaw || encoding == Encoding::kWavGsm;
}

std::string EncodingExtension(Encoding encoding) {
  switch (encoding) {
    case Encoding::kWma:
    case Encoding::kWmaLow:
      return ".wma";
    case Encoding::kMp2:
      return ".mp2";
    case Encoding::kWavAdpcm:
    case Encoding::kWavMulaw:
    case Encoding::kWavGsm:
      return ".wav";
    default:
      return ".mp3";
  }
}

bool RunFfmpeg(const std::vector<std::string>& arguments) {
  // Spawned without a shell, so no path is ever parsed as shell text.
  std::vector<std::string> words = {TUNELET_FFMPEG_COMMAND, "-nostdin", "-v", "error", "-y"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void EncodeWithFfmpeg(const std::filesystem::path& wav, const std::filesystem::path& out, Encoding encoding) {
  std::vector<std::string> args = {"-i", wav.string(), "-map_metadata", "-1"};
  switch (encoding) {
    case Encoding::kMp3Cbr:
      args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"});
      break;
    case Encoding::kMp3Vbr:
      args.insert(args.end(), {"-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"});
      break;
    case Encoding::kMp3VbrNoXing:
      args.insert(args.end(), {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0", "-f", "mp3"});
      break;
    case Encoding::kMp3Vbri: {
      const std::filesystem::path bare = out.string() + ".bare";
      args.insert(args.end(), {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0", "-id3v2_version", "0",
                               "-f", "mp3", bare.string()});
      if (!RunFfmpeg(args)) throw std::runtime_error("ffmpeg could not encode " + bare.string());
      std::ifstream in(bare, std::ios::binary);
      WriteBytes(out, WithVbriFrame(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})));
      std::filesystem::remove(bare);
      return;
    }
    case Encoding::kWma:
      args.insert(args.end(), {"-c:a", "wmav2", "-b:a", "128k", "-f", "asf"});
      break;
    case Encoding::kWmaLow:
      args.insert(args.end(), {"-c:a", "wmav2", "-b:a", "32k", "-f", "asf"});
      break;
    case Encoding::kMp2:
      args.insert(args.end(), {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
      break;
    case Encoding::kWavAdpcm:
      args.insert(args.end(), {"-c:a", "adpcm_ima_wav", "-f", "wav"});
      break;
    case Encoding::kWavMulaw:
      args.insert(args.end(), {"-c:a", "pcm_mulaw", "-f", "wav"});
      break;
    case Encoding::kWavGsm:
      args.insert(args.end(), {"-c:a", "gsm_ms", "-ar", "8000", "-ac", "1", "-f", "wav"});
      break;
  }
  args.push_back(out.string());
  if (!RunFfmpeg(args)) throw std::runtime_error("ffmpeg could not encode " + out.string());
}

}  // namespace tunelet::testing
