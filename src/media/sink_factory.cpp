// TUNELET_AUDIO picks the output of every newly opened alias.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/sink.h"

namespace tunelet::media {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Whether a libpulse client.conf names a default-server.
bool NamesDefaultServer(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find_first_of("#;"));
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const auto trimmed = [](std::string text) {
      const std::size_t first = text.find_first_not_of(" \t\r");
      if (first == std::string::npos) return std::string();
      return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    if (trimmed(line.substr(0, equals)) == "default-server" && !trimmed(line.substr(equals + 1)).empty()) {
      return true;
    }
  }
  return false;
}

// The client configuration files libpulse reads: PULSE_CLIENTCONFIG alone when set, else the system's
// and the user's.
std::vector<std::filesystem::path> ClientConfigs() {
  if (std::string chosen = Environment("PULSE_CLIENTCONFIG"); !chosen.empty()) return {chosen};
  std::vector<std::filesystem::path> files{"/etc/pulse/client.conf"};
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/etc/pulse/client.conf.d", ignored)) {
    if (entry.path().extension() == ".conf") files.push_back(entry.path());
  }
  std::string config = Environment("XDG_CONFIG_HOME");
  const std::string home = Environment("HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) files.push_back(std::filesystem::path(config) / "pulse" / "client.conf");
  if (!home.empty()) files.push_back(std::filesystem::path(home) / ".pulse" / "client.conf");
  return files;
}

// Where a sound server is to be expected, judged without reaching it: a server that hangs must not
// hold an open.
bool SoundServerExpected() {
  if (!Environment("PULSE_SERVER").empty()) return true;
  for (const auto& file : ClientConfigs()) {
    if (NamesDefaultServer(file)) return true;
  }
  const std::string runtime = Environment("XDG_RUNTIME_DIR");
  std::error_code ignored;
  return !runtime.empty() &&
         std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ignored);
}

// A playback device node of a sound card, which ALSA's `default` plays to on a machine without a server.
bool SoundCardExists() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pcmC") && name.ends_with("p")) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Sink> MakeSinkFromEnvironment(Result& error) {
  const char* setting = std::getenv("TUNELET_AUDIO");
  const std::string_view value = setting == nullptr ? "auto" : setting;
  if (value == "auto" || value.empty()) {
    if (SoundServerExpected()) return MakePulseSink(error);
    if (SoundCardExists()) return MakeAlsaSink(error);
    // Said once per process: a player that opens file after file must not repeat it each time.
    static std::once_flag told;
    std::call_once(told, [] { std::fputs("no audio output was found; playback is silent\n", stderr); });
    error = Result::kSuccess;
    return MakeNullSink();
  }
  if (value == "pulse") return MakePulseSink(error);
  if (value == "alsa") return MakeAlsaSink(error);
  if (value == "null") return MakeNullSink();
  if (value.starts_with("wav:") && value.size() > 4) return MakeWavSink(std::string(value.substr(4)), error);
  error = Result::kBadAudioSetting;
  return nullptr;
}

}  // namespace tunelet::media
