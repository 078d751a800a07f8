#include "media/output_choice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tunelet::media {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The client configuration files libpulse reads: PULSE_CLIENTCONFIG alone when set, else the system's
// and the user's.
std::vector<std::filesystem::path> ClientConfigPaths() {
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

}  // namespace

bool NamesDefaultServer(std::string_view config) {
  while (!config.empty()) {
    const std::size_t end = config.find('\n');
    std::string_view line = config.substr(0, end);
    config = end == std::string_view::npos ? std::string_view() : config.substr(end + 1);
    line = line.substr(0, line.find_first_of("#;"));
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (Trimmed(line.substr(0, equals)) == "default-server" && !Trimmed(line.substr(equals + 1)).empty()) {
      return true;
    }
  }
  return false;
}

AutoOutput ChooseAutoOutput(const OutputClues& clues) {
  if (!clues.pulseServer.empty() || clues.runtimeSocket) return AutoOutput::kPulse;
  for (const std::string& config : clues.clientConfigs) {
    if (NamesDefaultServer(config)) return AutoOutput::kPulse;
  }
  // A playback device node (pcmC0D0p); capture nodes end in c, and control and timer nodes have other
  // names.
  for (const std::string& name : clues.soundDevices) {
    if (name.starts_with("pcmC") && name.ends_with("p")) return AutoOutput::kAlsa;
  }
  return AutoOutput::kNone;
}

OutputClues ReadOutputClues() {
  OutputClues clues;
  clues.pulseServer = Environment("PULSE_SERVER");
  for (const auto& path : ClientConfigPaths()) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    clues.clientConfigs.push_back(text.str());
  }
  const std::string runtime = Environment("XDG_RUNTIME_DIR");
  std::error_code ignored;
  clues.runtimeSocket = !runtime.empty() &&
                        std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ignored);
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored)) {
    clues.soundDevices.push_back(entry.path().filename().string());
  }
  return clues;
}

}  // namespace tunelet::media
