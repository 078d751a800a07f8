#include "support/ffmpeg_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace tunelet::testing {

std::string EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kMp3Cbr:
      return "mp3-cbr";
    case Encoding::kMp3Vbr:
      return "mp3-vbr";
    case Encoding::kMp3VbrNoXing:
      return "mp3-vbr-no-xing";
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
