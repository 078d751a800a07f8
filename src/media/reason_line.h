// The one line on standard error that says why an alias gives no sound: the output, its address or
// device, and the library's own reason. A failure is said once, not at every Play that tries again;
// TUNELET_TRACE (set to anything) says each further attempt too. Silent success stays silent.
//
// Threads: each alias's output owns one and calls it from one thread at a time (the thread, or under
// the lock, that the output reports its failures on).
#pragma once

#include <string>

namespace tunelet::media {

class ReasonLine {
 public:
  // The output failed for `why` (one line, no line end): said unless this failure was said already.
  void Failed(const std::string& why);

  // The output works: its next failure is said again.
  void Worked() { said_ = false; }

 private:
  bool said_ = false;
};

}  // namespace tunelet::media
