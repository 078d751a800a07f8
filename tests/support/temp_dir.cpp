#include "support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace tunelet::testing {
namespace {

// The folders alive in this process and in forked children (which inherit the map), by the process
// that made each.
struct Living {
  std::mutex lock;
  std::map<std::filesystem::path, pid_t> folders;
};

void RemoveOwnLeftovers();

// Never destroyed, so that the exit handler can still read it after static destructors ran.
Living& Folders() {
  static Living* living = [] {
    auto* made = new Living;
    std::atexit(RemoveOwnLeftovers);
    return made;
  }();
  return *living;
}

void RemoveOwnLeftovers() {
  Living& living = Folders();
  std::lock_guard hold(living.lock);
  std::error_code ignored;
  for (const auto& [path, owner] : living.folders) {
    if (owner == ::getpid()) std::filesystem::remove_all(path, ignored);
  }
  living.folders.clear();
}

}  // namespace

TempDir::TempDir() : owner_(::getpid()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tunelet-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
  Living& living = Folders();
  std::lock_guard hold(living.lock);
  living.folders[path_] = owner_;
}

TempDir::~TempDir() {
  if (owner_ != ::getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  Living& living = Folders();
  std::lock_guard hold(living.lock);
  living.folders.erase(path_);
}

}  // namespace tunelet::testing
