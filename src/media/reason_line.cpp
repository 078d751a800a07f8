#include "media/reason_line.h"

#include <cstdio>
#include <cstdlib>

namespace tunelet::media {

void ReasonLine::Failed(const std::string& why) {
  if (said_ && std::getenv("TUNELET_TRACE") == nullptr) return;
  said_ = true;
  // One write, so that lines from aliases failing at the same time never interleave.
  const std::string line = "no sound: " + why + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tunelet::media
