#include "support/black_hole_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tunelet::testing {

BlackHoleSocket::BlackHoleSocket(const std::filesystem::path& path) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
               ::listen(fd_, 64) == 0;
}

BlackHoleSocket::~BlackHoleSocket() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tunelet::testing
