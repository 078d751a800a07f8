// tunelet-device: reads device commands from standard input, one per line, and prints for each the
// result code, a tab and the reply.
#include <cstdio>
#include <iostream>
#include <string>

#include "media/device.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line[0] == '#') continue;
    char reply[256] = {};
    auto result = tunelet::media::Device::Instance().Send(line, reply, sizeof reply);
    std::printf("%d\t%s\n", static_cast<int>(result), reply);
    std::fflush(stdout);
  }
  return 0;
}
