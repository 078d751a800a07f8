// tunelet-device: reads device commands from standard input, one per line, and prints for each the
// result code, a tab and the reply. `tunelet-device --error N` prints the text of result code N.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "media/device.h"

namespace {

int PrintErrorText(std::string_view number) {
  int code = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), code);
  if (error != std::errc() || end != number.data() + number.size()) {
    std::fprintf(stderr, "tunelet-device: --error needs a result code, not \"%.*s\"\n",
                 static_cast<int>(number.size()), number.data());
    return 2;
  }
  const std::string_view text = tunelet::media::ResultText(code);
  std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--error") == 0) return PrintErrorText(argv[2]);
  if (argc != 1) {
    std::fputs("usage: tunelet-device < commands\n       tunelet-device --error N\n", stderr);
    return 2;
  }
  // A device of its own, so that leaving main closes every alias before the process ends.
  tunelet::media::Device device;
  std::string line;
  while (std::getline(std::cin, line)) {
    // Lines from a file written on another system may end in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    char reply[256] = {};
    const auto result = device.Send(line, reply, sizeof reply);
    std::printf("%d\t%s\n", static_cast<int>(result), reply);
    std::fflush(stdout);
  }
  return 0;
}
