// Every test program runs with a HOME and XDG folders of its own, made before main and removed at exit:
// no test reads the user's settings (a client.conf naming a server, a runtime folder with the user's
// sound server in it) or leaves files in the user's home (libpulse writes its cookie there for any
// client). The programs a test starts inherit them.
#include <stdlib.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tunelet::testing {
namespace {

class PrivateHome {
 public:
  PrivateHome() {
    const struct {
      const char* variable;
      const char* folder;
    } folders[] = {
        {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& f : folders) {
      std::filesystem::create_directory(dir_ / f.folder);
      ::setenv(f.variable, (dir_ / f.folder).c_str(), 1);
    }
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    // The system's folders only, as on a fresh account.
    ::unsetenv("XDG_CONFIG_DIRS");
    ::unsetenv("XDG_DATA_DIRS");
  }

 private:
  TempDir dir_;
};

const PrivateHome home;

}  // namespace
}  // namespace tunelet::testing
