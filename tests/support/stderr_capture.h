// Sends this process's standard error to a file for a scope, so that a test reads what the device
// itself wrote there.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tunelet::testing {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();  // puts the old standard error back
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Every line written so far, without line ends.
  std::vector<std::string> Lines() const;

 private:
  TempDir dir_;
  int saved_ = -1;
};

}  // namespace tunelet::testing
