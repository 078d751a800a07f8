// A Unix socket whose backlog takes every connection, with nobody ever reading or answering: a sound
// server that hangs, and that no signal or timing can bring back. Closing it ends the connections.
#pragma once

#include <filesystem>

namespace tunelet::testing {

class BlackHoleSocket {
 public:
  explicit BlackHoleSocket(const std::filesystem::path& path);
  ~BlackHoleSocket();
  BlackHoleSocket(const BlackHoleSocket&) = delete;
  BlackHoleSocket& operator=(const BlackHoleSocket&) = delete;

  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

}  // namespace tunelet::testing
