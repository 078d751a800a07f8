// A fresh folder for a test's generated fixtures, removed with everything in it at the end.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tunelet::testing {

// Removed by its destructor, or at exit when the process ends past it (a death test's child calls
// std::exit inside the test's scope). Only the process that made it removes it: a forked child that
// inherits it leaves it to its parent.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  pid_t owner_;
};

}  // namespace tunelet::testing
