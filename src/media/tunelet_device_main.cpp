// tunelet-device: reads device commands from standard input, one per line, and prints for each the
// result code, a tab and the reply. `tunelet-device --error N` prints the text of result code N.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "media/child_run.h"
#include "media/command_lines.h"
#include "media/device.h"

namespace {

int PrintResultText(std::string_view number) {
  int code = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), code);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
    std::fprintf(stderr, "tunelet-device: --error needs a result code, not \"%.*s\"\n",
                 static_cast<int>(number.size()), number.data());
    return 2;
  }
  const std::string_view text = tunelet::media::ResultText(code);
  std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  return 0;
}

int RunDevice() {
  std::ios::sync_with_stdio(false);
  {
    // A device of its own, so that leaving this block closes every alias before the process ends.
    tunelet::media::Device device;
    tunelet::media::RunCommandLines(device, std::cin, std::cout);
  }
  std::cout.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--error") == 0) return PrintResultText(argv[2]);
  if (argc != 1) {
    std::fputs("usage: tunelet-device < commands\n       tunelet-device --error N\n", stderr);
    return 2;
  }
  // The device plays in a child: this process ends once every command is answered, even while a
  // playback thread is stuck in a read.
  return tunelet::media::RunInChild(RunDevice);
}
