// Whether a real-time test may check how long things took: sanitizer builds run too slowly for that.
#pragma once

#include <cstdlib>
#include <cstring>

namespace tunelet::testing {

inline bool TimingChecksEnabled() {
#ifdef TUNELET_SANITIZER_BUILD
  return false;
#else
  const char* sanitizer = std::getenv("TUNELET_SANITIZER_BUILD");
  return sanitizer == nullptr || std::strcmp(sanitizer, "1") != 0;
#endif
}

}  // namespace tunelet::testing
