#include "player/device_commands.h"

namespace tunelet::player::commands {

std::string OpenCommand(std::string_view verb, std::string_view path) {
  std::string command(verb);
  command += " \"";
  for (char c : path) {
    if (c == '"') command += '"';
    command += c;
  }
  command += "\" alias MIDIFILE";
  return command;
}

std::string SeekTo(std::string_view target) {
  std::string command("Seek MIDIFILE to ");
  command += target;
  return command;
}

}  // namespace tunelet::player::commands
