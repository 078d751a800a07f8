#include "media/command_lines.h"

#include <istream>
#include <ostream>
#include <string>

namespace tunelet::media {

void RunCommandLines(Device& device, std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) {
    // Lines from a file written on another system may end in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    char reply[256] = {};
    const Result result = device.Send(line, reply, sizeof reply);
    out << static_cast<int>(result) << '\t' << reply << std::endl;
  }
}

}  // namespace tunelet::media
