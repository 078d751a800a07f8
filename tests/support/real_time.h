// Whether a real-time test may check how long things took: sanitizer builds run too slowly for that;
// and waiting, in real time, for something a test polls.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace tunelet::testing {

inline bool TimingChecksEnabled() {
#ifdef TUNELET_SANITIZER_BUILD
  return false;
#else
  const char* sanitizer = std::getenv("TUNELET_SANITIZER_BUILD");
  return sanitizer == nullptr || std::strcmp(sanitizer, "1") != 0;
#endif
}

// Polls `done` every 10 ms until it holds; false at the timeout.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tunelet::testing
